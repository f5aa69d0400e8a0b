/*
 * Edits and searches a script by whole lines: new line with indent, indent, dedent, comment
 * toggle, find and line lookup. The functions that take a document do the work; those that take
 * plain numbers fetch the current document, call them and turn the result into a list for QML. The
 * line commands share one path: touchedBlocks picks the lines, the command describes one LineEdit
 * per line to change, and apply carries them out and returns the new selection. Selections may run
 * either way, since each user of one sorts its ends or sets them as anchor and position.
 */
#include "scripts/ScriptTextTools.h"

#include "scripts/ScriptTextEdit.h"
#include "transfer/ScriptLimits.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace {

const QString Indent = QString(ScriptTextTools::INDENT_WIDTH, QLatin1Char(' '));
const QString CommentMark = QStringLiteral("# ");

// Counts characters, not width: a tab is one, so the result can be used directly as a column. "\t
// x" gives 3.
int leadingWhitespace(const QString& line)
{
    int n = 0;
    while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t')))
        ++n;
    return n;
}

// An empty line is blank too (0 == 0). A line that is not blank has a character at its indent,
// which toggleComment relies on.
bool isBlank(const QString& line)
{
    return leadingWhitespace(line) == line.size();
}

// The lines a selection touches. A selection that ends at the very start of
// a line does not take that line in.
QList<QTextBlock> touchedBlocks(const QTextDocument& doc, ScriptTextTools::Selection selection)
{
    const int start = std::min(selection.start, selection.end);
    const int end = std::max(selection.start, selection.end);
    QTextBlock first = doc.findBlock(start);
    QTextBlock last = doc.findBlock(end);
    if (!first.isValid())
        first = doc.lastBlock();
    if (!last.isValid())
        last = doc.lastBlock();
    // With "ab\ncd" selected from 0 to 3, the end is the start of "cd", so only "ab" is taken. A
    // bare cursor at 3 has start == end and keeps its line.
    if (end > start && last != first && end == last.position())
        last = last.previous();
    QList<QTextBlock> blocks;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        blocks.append(block);
        if (block == last)
            break;
    }
    return blocks;
}

// One change to one line: `removed` characters taken out at `column`, then
// `inserted` put in there.
struct LineEdit {
    QTextBlock block;
    int column = 0;
    int removed = 0;
    QString inserted;
};

// Where a cursor at `position` in the edited line ends up.
int movedCursor(const LineEdit& edit, int position)
{
    // Must run before the edit, while the block still has its old position. With the line at 10,
    // inserting "# " at column 0 moves a cursor from 14 to 16; removing 4 characters there moves
    // one from 12 to 10.
    const int lineStart = edit.block.position();
    const int at = lineStart + edit.column;
    if (position < at)
        return position;
    if (position < at + edit.removed)
        return at + int(edit.inserted.size());
    return position - edit.removed + int(edit.inserted.size());
}

// Applies the edits as one undo step and says what to select afterwards:
// a moved cursor, or the whole of the lines touched.
ScriptTextTools::Selection apply(QTextDocument& doc, const QList<QTextBlock>& blocks,
                                 const QList<LineEdit>& edits, ScriptTextTools::Selection selection)
{
    if (blocks.isEmpty())
        return selection;
    // Line numbers are kept rather than positions: the edits add and remove no line breaks, so the
    // numbers still fit afterwards while positions shift.
    const int firstLine = blocks.first().blockNumber();
    const int lastLine = blocks.last().blockNumber();
    ScriptTextTools::Selection result = selection;
    if (selection.start == selection.end && edits.size() == 1)
        result.start = result.end = movedCursor(edits.first(), selection.start);

    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // From the last line up, so that earlier positions stay valid.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        cursor.setPosition(it->block.position() + it->column);
        // The characters to remove are selected and insertText replaces them. With `removed` 0
        // this is a plain insertion, with an empty `inserted` a plain deletion.
        cursor.setPosition(it->block.position() + it->column + it->removed, QTextCursor::KeepAnchor);
        cursor.insertText(it->inserted);
    }
    cursor.endEditBlock();

    if (selection.start != selection.end) {
        const QTextBlock first = doc.findBlockByNumber(firstLine);
        const QTextBlock last = doc.findBlockByNumber(lastLine);
        result.start = first.position();
        // A block's length counts its line separator, hence the -1: "abc" at position 10 has
        // length 4 and ends at 13.
        result.end = last.position() + last.length() - 1;
    }
    return result;
}

} // namespace

ScriptTextTools::ScriptTextTools(QObject* parent) : QObject(parent) {}

void ScriptTextTools::setDocument(QObject* document)
{
    if (m_document == document)
        return;
    m_document = document;
    emit documentChanged();
}

QTextDocument* ScriptTextTools::textDocument() const
{
    return ScriptTextEdit::documentOf(m_document);
}

int ScriptTextTools::newLine(QTextDocument& doc, Selection selection)
{
    const int start = std::min(selection.start, selection.end);
    const int end = std::max(selection.start, selection.end);
    const QTextBlock block = doc.findBlock(start);
    // Only the text left of the cursor sets the indent. With the cursor at column 2 of "    x",
    // two spaces are copied and the two right of the cursor follow, so "x" stays at column 4.
    const QString before = block.text().left(start - block.position());
    QString text = QStringLiteral("\n") + before.left(leadingWhitespace(before));
    QString trimmed = before;
    // Spaces after the colon do not matter: "if x:  " still gets the extra indent.
    while (!trimmed.isEmpty() && trimmed.back().isSpace())
        trimmed.chop(1);
    if (trimmed.endsWith(QLatin1Char(':')))
        text += Indent;

    QTextCursor cursor(&doc);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    return cursor.position();
}

ScriptTextTools::Selection ScriptTextTools::indentLines(QTextDocument& doc, Selection selection)
{
    const QList<QTextBlock> blocks = touchedBlocks(doc, selection);
    QList<LineEdit> edits;
    for (const QTextBlock& block : blocks)
        edits.append({block, 0, 0, Indent});
    return apply(doc, blocks, edits, selection);
}

ScriptTextTools::Selection ScriptTextTools::dedentLines(QTextDocument& doc, Selection selection)
{
    const QList<QTextBlock> blocks = touchedBlocks(doc, selection);
    QList<LineEdit> edits;
    for (const QTextBlock& block : blocks) {
        const QString line = block.text();
        int n = 0;
        // One tab counts as a whole level; otherwise up to INDENT_WIDTH spaces go, and a line with
        // fewer loses what it has.
        if (line.startsWith(QLatin1Char('\t')))
            n = 1;
        else
            while (n < INDENT_WIDTH && n < line.size() && line.at(n) == QLatin1Char(' '))
                ++n;
        if (n > 0)
            edits.append({block, 0, n, QString()});
    }
    // Going on to apply would widen the selection to whole lines although nothing changed.
    if (edits.isEmpty())
        return selection;
    return apply(doc, blocks, edits, selection);
}

ScriptTextTools::Selection ScriptTextTools::toggleComment(QTextDocument& doc, Selection selection)
{
    const QList<QTextBlock> blocks = touchedBlocks(doc, selection);
    QList<QTextBlock> written;
    for (const QTextBlock& block : blocks) {
        if (!isBlank(block.text()))
            written.append(block);
    }
    if (written.isEmpty())
        return selection;

    // The marks come off only if every written line has one. In a mixed selection all lines get a
    // further mark, so the next toggle restores the mixture.
    bool allCommented = true;
    int column = INT_MAX;
    for (const QTextBlock& block : written) {
        const QString line = block.text();
        const int indent = leadingWhitespace(line);
        // The smallest indent lines the marks up. Lines indented by 4 and 8 both get "# " at
        // column 4; the second keeps its other 4 spaces after the mark, so removal restores it
        // exactly.
        column = std::min(column, indent);
        allCommented = allCommented && line.at(indent) == QLatin1Char('#');
    }

    QList<LineEdit> edits;
    for (const QTextBlock& block : written) {
        const QString line = block.text();
        if (allCommented) {
            const int at = leadingWhitespace(line);
            const bool space = at + 1 < line.size() && line.at(at + 1) == QLatin1Char(' ');
            edits.append({block, at, space ? 2 : 1, QString()});
        } else {
            edits.append({block, column, 0, CommentMark});
        }
    }
    return apply(doc, blocks, edits, selection);
}

ScriptTextTools::Selection ScriptTextTools::find(const QTextDocument& doc, const QString& what,
                                                 Selection from, bool backward)
{
    if (what.isEmpty())
        return {-1, -1};
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward
                                                    : QTextDocument::FindFlags();
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    cursor.setPosition(std::clamp(from.start, 0, doc.characterCount() - 1));
    // QTextDocument::find goes on from the selection's end, or from its start when searching
    // backward, so passing the last match back in finds the next one. characterCount() includes
    // the final separator, so the last valid position is one less.
    cursor.setPosition(std::clamp(from.end, 0, doc.characterCount() - 1), QTextCursor::KeepAnchor);
    QTextCursor found = doc.find(what, cursor, flags);
    if (found.isNull()) {
        // Wraps round and searches the whole text once more, so a sole match that is already
        // selected is found again.
        cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = doc.find(what, cursor, flags);
    }
    if (found.isNull())
        return {-1, -1};
    return {found.selectionStart(), found.selectionEnd()};
}

int ScriptTextTools::lineStart(const QTextDocument& doc, int line)
{
    // Lines count from 1 and are clamped: in a script of 10 lines, 0 gives the first line and 99
    // the last.
    const int number = std::clamp(line - 1, 0, std::max(0, doc.blockCount() - 1));
    return doc.findBlockByNumber(number).position();
}

int ScriptTextTools::sentLength(const QString& text)
{
    return ScriptLimits::sentLength(text);
}

QVariantMap ScriptTextTools::firstUnsendable(const QString& text)
{
    const ScriptLimits::Unsendable first = ScriptLimits::firstUnsendable(text);
    if (first.index < 0)
        return {};
    return {{QStringLiteral("character"), text.mid(first.index, first.size)},
            {QStringLiteral("line"), first.line},
            {QStringLiteral("count"), first.count}};
}

QVariantList ScriptTextTools::toList(Selection selection)
{
    return {selection.start, selection.end};
}

int ScriptTextTools::newLine(int selectionStart, int selectionEnd)
{
    QTextDocument* doc = textDocument();
    // Without a document the cursor stays where the caller had it; the list versions below
    // likewise return the selection they were given.
    return doc ? newLine(*doc, {selectionStart, selectionEnd}) : selectionStart;
}

QVariantList ScriptTextTools::indentLines(int selectionStart, int selectionEnd)
{
    QTextDocument* doc = textDocument();
    return toList(doc ? indentLines(*doc, {selectionStart, selectionEnd})
                      : Selection{selectionStart, selectionEnd});
}

QVariantList ScriptTextTools::dedentLines(int selectionStart, int selectionEnd)
{
    QTextDocument* doc = textDocument();
    return toList(doc ? dedentLines(*doc, {selectionStart, selectionEnd})
                      : Selection{selectionStart, selectionEnd});
}

QVariantList ScriptTextTools::toggleComment(int selectionStart, int selectionEnd)
{
    QTextDocument* doc = textDocument();
    return toList(doc ? toggleComment(*doc, {selectionStart, selectionEnd})
                      : Selection{selectionStart, selectionEnd});
}

QVariantList ScriptTextTools::find(const QString& what, int selectionStart, int selectionEnd,
                                   bool backward) const
{
    QTextDocument* doc = textDocument();
    // No document gives the same -1, -1 as no match, so callers have one case to check.
    return toList(doc ? find(*doc, what, {selectionStart, selectionEnd}, backward)
                      : Selection{-1, -1});
}

int ScriptTextTools::lineStart(int line) const
{
    QTextDocument* doc = textDocument();
    return doc ? lineStart(*doc, line) : 0;
}
