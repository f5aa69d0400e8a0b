#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QTextDocument;

// The editor's line tools (new line with indentation, indent, dedent,
// comment toggling, find, line positions) and what a script costs to send.
// Edits go through the document in one edit block, so one undo takes each back.
class ScriptTextTools : public QObject {
    Q_OBJECT
    // A text area's `textDocument`: the toolkit's or the script editor's.
    Q_PROPERTY(QObject* document READ document WRITE setDocument NOTIFY documentChanged)

public:
    static constexpr int INDENT_WIDTH = 4;

    // A selection as positions in the document; start == end is a cursor.
    struct Selection {
        int start = 0;
        int end = 0;
        bool operator==(const Selection& other) const
        {
            return start == other.start && end == other.end;
        }
    };

    explicit ScriptTextTools(QObject* parent = nullptr);

    QObject* document() const { return m_document; }
    void setDocument(QObject* document);

    // Replaces the selection with a line break and the indentation the new
    // line takes: the current line's, four spaces more after a ":".
    static int newLine(QTextDocument& doc, Selection selection);
    // Indent or dedent every line the selection touches by four spaces.
    static Selection indentLines(QTextDocument& doc, Selection selection);
    static Selection dedentLines(QTextDocument& doc, Selection selection);
    // Comments the lines out ("# ") unless every non-blank one already is.
    static Selection toggleComment(QTextDocument& doc, Selection selection);
    // The next match after (or the previous before) the selection, case
    // ignored, wrapping round the end; start -1 when there is none.
    static Selection find(const QTextDocument& doc, const QString& what, Selection from,
                          bool backward);
    // Where line `line` (from 1, clamped to the document) begins.
    static int lineStart(const QTextDocument& doc, int line);

    // The bytes the unit receives for this text: one per character, Latin-1.
    Q_INVOKABLE static int sentLength(const QString& text);
    // The first character sent as "?": {character, line (from 1), count};
    // empty when every character can be sent.
    Q_INVOKABLE static QVariantMap firstUnsendable(const QString& text);

    // The same operations on the attached document, for the interface; the
    // selection results are [start, end].
    Q_INVOKABLE int newLine(int selectionStart, int selectionEnd);
    Q_INVOKABLE QVariantList indentLines(int selectionStart, int selectionEnd);
    Q_INVOKABLE QVariantList dedentLines(int selectionStart, int selectionEnd);
    Q_INVOKABLE QVariantList toggleComment(int selectionStart, int selectionEnd);
    Q_INVOKABLE QVariantList find(const QString& what, int selectionStart, int selectionEnd,
                                  bool backward) const;
    Q_INVOKABLE int lineStart(int line) const;

signals:
    void documentChanged();

private:
    QTextDocument* textDocument() const;
    static QVariantList toList(Selection selection);

    QPointer<QObject> m_document;
};
