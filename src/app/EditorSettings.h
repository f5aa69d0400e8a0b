#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// What the window remembers between runs (size, position, split, selected
// script), in the per-user settings store under "window/".
class EditorSettings : public QObject {
    Q_OBJECT

public:
    static const QString GROUP;

    explicit EditorSettings(QObject* parent = nullptr);

    Q_INVOKABLE QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    Q_INVOKABLE int intValue(const QString& key, int fallback) const;
    Q_INVOKABLE void setValue(const QString& key, const QVariant& value);
};
