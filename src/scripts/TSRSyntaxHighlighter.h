#pragma once

#include <QPointer>
#include <QSyntaxHighlighter>

// Colours the comment lines of a script in an interface text area.
// Bind `textDocument` rather than attaching on completion where the text may
// be set while the interface is still being made: attached to a document that
// already holds text, the base class highlights it line by line, laying the
// whole text out again for each line it colours.
class TSRSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
    Q_PROPERTY(QObject* textDocument READ textDocument WRITE setDocumentFromQML NOTIFY
                   textDocumentChanged)

public:
    explicit TSRSyntaxHighlighter(QObject* parent = nullptr);
    ~TSRSyntaxHighlighter() override;

    // A text area's `textDocument`: the toolkit's or the script editor's.
    QObject* textDocument() const { return m_textDocument; }
    Q_INVOKABLE void setDocumentFromQML(QObject* doc);

signals:
    void textDocumentChanged();

protected:
    void highlightBlock(const QString& text) override;

private:
    QPointer<QObject> m_textDocument;
};
