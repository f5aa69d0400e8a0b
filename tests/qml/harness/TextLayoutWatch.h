#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QTextDocument;

// Counts how often a text area's document is laid out again, and which of
// its lines carry highlighting: a highlighter that relays out the whole text
// once per line it colours shows here as one layout per line.
class TextLayoutWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Counts from now on the layouts of the document behind `textDocument`
    // (a text area's textDocument).
    Q_INVOKABLE void watch(QObject* textDocument);
    Q_INVOKABLE int layouts() const { return m_layouts; }
    // Lines of the watched document with any highlighting format.
    Q_INVOKABLE int colouredLines() const;

private:
    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_connection;
    int m_layouts = 0;
};
