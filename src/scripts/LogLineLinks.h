#pragma once

#include <QSyntaxHighlighter>

#include <QQuickTextDocument>

// Marks the line references in the unit's error reports ("line 125") in the
// message log as links, and says which line a position in the log points to.
class LogLineLinks : public QSyntaxHighlighter {
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument* document READ quickDocument WRITE setQuickDocument NOTIFY
                   quickDocumentChanged)

public:
    explicit LogLineLinks(QObject* parent = nullptr);

    QQuickTextDocument* quickDocument() const { return m_quickDocument; }
    void setQuickDocument(QQuickTextDocument* document);

    // The script line that the reference at `position` names; -1 when no
    // reference is there.
    Q_INVOKABLE int lineAt(int position) const;

signals:
    void quickDocumentChanged();

protected:
    void highlightBlock(const QString& text) override;

private:
    QQuickTextDocument* m_quickDocument = nullptr;
};
