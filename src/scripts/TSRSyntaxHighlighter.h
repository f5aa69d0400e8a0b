#pragma once

#include <QSyntaxHighlighter>

class QQuickTextDocument;

// Colours the comment lines of a script in an interface text area.
class TSRSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    explicit TSRSyntaxHighlighter(QObject* parent = nullptr);
    ~TSRSyntaxHighlighter() override;

    Q_INVOKABLE void setDocumentFromQML(QQuickTextDocument* doc);

protected:
    void highlightBlock(const QString& text) override;
};
