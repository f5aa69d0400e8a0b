#pragma once

#include "scripts/ScriptListModel.h"

#include <QQmlParserStatus>

// The script list as the interface declares it: it takes the library's lock
// once its properties are set, so that a list whose file name the interface
// empties (the download list) never takes it. Kept apart from the list itself
// so that the display-free engine needs no QML.
class QmlScriptListModel : public ScriptListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit QmlScriptListModel(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
};
