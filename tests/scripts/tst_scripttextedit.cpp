// The script editor's text item in a real window, driven by real keys and
// mouse: editing and undo, cursor moves, the clipboard, read-only, which keys
// it keeps from the window's shortcuts, where positions stand, and that it
// lays out and draws only the rows in view, each where it belongs.
#include "scripts/ScriptTextEdit.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QStyleHints>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{

// The window and the item are made the same size and share their top left corner. With a device
// pixel ratio of 1, item coordinates are then pixel coordinates in a grabbed image.
const QSize WindowSize(400, 300);
// QTextDocument::toPlainText() turns this character into an ordinary space, so an item that handed
// out that text would lose it.
const QChar NoBreakSpace(0x00a0);
// QTextDocument::toPlainText() turns this one into a line break. In the item's text it has to stay
// itself: one character that starts no new row.
const QChar LineSeparator(0x2028);

// A text with its cursor: "|" where the cursor stands, "^" the other end of
// the selection if there is one.
struct Marked {
    QString text;
    int anchor = 0;
    // Both ends count characters of the text without its markers. When they are equal, nothing is
    // selected.
    int position = 0;
};

// The marker that comes second was found one place too far, because the first one still stood in
// the text. So "a^bc|d" has its marks at 1 and 4 and gives anchor 1, position 3, and "a|bc^d"
// gives position 1, anchor 3. A "|" must be there, and neither sign can be part of the text
// itself, since every one of them is removed.
Marked parse(QString marked)
{
    Marked result;
    const int bar = marked.indexOf(QLatin1Char('|'));
    const int caret = marked.indexOf(QLatin1Char('^'));
    if (caret < 0) {
        result.anchor = result.position = bar;
    } else if (caret < bar) {
        result.anchor = caret;
        result.position = bar - 1;
    } else {
        result.position = bar;
        result.anchor = caret - 1;
    }
    marked.remove(QLatin1Char('|'));
    marked.remove(QLatin1Char('^'));
    result.text = marked;
    return result;
}

// The reverse of parse(), so tests can compare text, cursor and selection as one string. The item
// gives its selection as an ordered start and end; the end where the cursor does not stand is the
// anchor.
QString mark(const ScriptTextEdit& edit)
{
    QString text = edit.text();
    const int position = edit.cursorPosition();
    const int anchor =
        position == edit.selectionStart() ? edit.selectionEnd() : edit.selectionStart();
    if (anchor == position)
        return text.insert(position, QLatin1Char('|'));
    // The later marker goes in first, as inserting the earlier one would shift the place of the
    // later. With "abcd", position 1 and anchor 3, "^" goes in at 3 and then "|" at 1, giving
    // "a|bc^d".
    if (anchor > position)
        return text.insert(anchor, QLatin1Char('^')).insert(position, QLatin1Char('|'));
    return text.insert(position, QLatin1Char('|')).insert(anchor, QLatin1Char('^'));
}

// A QKeySequence holds up to four keys, and each is sent as a click of its own. So a sequence of
// A, B and C types three letters here. A standard key such as Undo is converted to the first
// binding the platform has for it.
void press(QWindow* window, const QKeySequence& keys)
{
    for (int i = 0; i < keys.count(); ++i) {
        const Qt::Key key = keys[i].key();
        const Qt::KeyboardModifiers modifiers = keys[i].keyboardModifiers();
        // A capital comes with its capital text, as from a keyboard.
        if (modifiers == Qt::ShiftModifier && key >= Qt::Key_A && key <= Qt::Key_Z)
            QTest::keyClick(window, char('A' + (key - Qt::Key_A)), modifiers);
        else
            QTest::keyClick(window, key, modifiers);
    }
}

void type(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

QStringList numberedLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(QString("line %1 = %2").arg(i).arg(i * 7));
    return lines;
}

// Rows that have a layout: the ones something asked to be laid out.
QList<int> laidOutRows(const QTextDocument& document)
{
    QList<int> rows;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's layout has no lines until someone lays it out. Asking for the layout and its
        // line count does not lay it out, so this check does not disturb what it measures.
        if (block.layout()->lineCount() > 0)
            rows.append(block.blockNumber());
    }
    return rows;
}

// Some platforms don't let a process read back what it put on the clipboard. The probe replaces
// whatever was there, so call this before setting the text a test needs.
bool clipboardWorks()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("probe"));
    return clipboard->text() == QLatin1String("probe");
}

// Pixels in a band of the image that pass a test of their colour.
int countPixels(const QImage& image, const QRect& band, const std::function<bool(QColor)>& test)
{
    // Callers may pass a band that reaches past the image or lies wholly below it. The part
    // outside is cut off, and an empty rest runs no loop and counts 0.
    const QRect area = band.intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

bool reddish(QColor c)
{
    // The limits leave room for slightly blended edges, but a pixel halfway between red and white,
    // about (255, 128, 128), is not counted. The counts are thus of solidly coloured pixels, fewer
    // than the glyphs cover.
    return c.red() > 180 && c.green() < 100 && c.blue() < 100;
}

bool greenish(QColor c)
{
    return c.green() > 180 && c.red() < 100 && c.blue() < 100;
}

} // namespace

// Every test gets a new window with one focused item in it, sends it real key, mouse or input
// method events, and reads the result back through its properties, its document or a grabbed
// image. Text and cursor are written as marked strings: setMarked() puts one in and mark() reads
// one out. The drawing tests count coloured pixels where rows, selection or cursor must or must
// not be.
class TestScriptTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editKeys_data();
    void editKeys();
    void undoRedoRestoreTextAndCursor();
    void settingTextStartsAFreshHistory();
    void cursorMoves_data();
    void cursorMoves();
    void pageKeysMoveByTheRowsInView();
    void textKeepsCharacters_data();
    void textKeepsCharacters();
    void clipboard();
    void readOnlyChangesNothing();
    void shortcutOverride_data();
    void shortcutOverride();
    void windowShortcutsStillWork();
    void positionsAndRectangles();
    void mouseSelects();
    void inputMethodComposes();
    void laysOutOnlyTheRowsInView();
    void contentWidthCoversTheLongestLine_data();
    void contentWidthCoversTheLongestLine();
    void editsThroughAnotherCursor_data();
    void editsThroughAnotherCursor();
    void drawsRowsWhereTheyBelong_data();
    void drawsRowsWhereTheyBelong();
    void drawsTheSelection_data();
    void drawsTheSelection();
    void drawsTheCursor_data();
    void drawsTheCursor();
    void screenReadersReadTheText();

private:
    void setMarked(const QString& marked);
    // Grabbing renders the scene at once, so some tests call this only to make the item lay out
    // and draw, and ignore the image.
    QImage grab() { return m_window->grabWindow(); }

    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the window through its content item, so it must not be deleted by hand.
    ScriptTextEdit* m_edit = nullptr;
};

void TestScriptTextEdit::init()
{
    // Undo history, read-only state, paddings and focus all belong to the item. Making a new one
    // for each row keeps them from reaching the next.
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(WindowSize);
    // White passes neither colour test, so the background never adds to a pixel count.
    m_window->setColor(Qt::white);
    m_edit = new ScriptTextEdit(m_window->contentItem());
    m_edit->setSize(WindowSize);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Set in pixels, so the size does not depend on the screen's resolution.
    font.setPixelSize(16);
    m_edit->setFont(font);
    m_window->show();
    m_window->requestActivate();
    // Keys go to the focus item of an active window. The window therefore has to be active first;
    // only then can the item be made the one that gets them.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_edit->forceActiveFocus();
    QVERIFY(m_edit->hasActiveFocus());
}

void TestScriptTextEdit::cleanup()
{
    // This deletes the item with the window, which leaves the raw pointer to be cleared.
    m_window.reset();
    m_edit = nullptr;
}

void TestScriptTextEdit::setMarked(const QString& marked)
{
    const Marked parsed = parse(marked);
    m_edit->setText(parsed.text);
    // Setting the text puts the cursor at the start, so the selection has to come second. The
    // second argument is the end that holds the cursor, which is how a backward selection is made.
    m_edit->select(parsed.anchor, parsed.position);
}

void TestScriptTextEdit::editKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("after");
    QTest::newRow("letters") << "|" << QKeySequence(Qt::Key_A, Qt::Key_B, Qt::Key_C) << "abc|";
    QTest::newRow("capital") << "|" << QKeySequence(Qt::SHIFT | Qt::Key_A) << "A|";
    QTest::newRow("digit and space") << "a|b" << QKeySequence(Qt::Key_1, Qt::Key_Space) << "a1 |b";
    QTest::newRow("typing replaces the selection") << "a^bc|d" << QKeySequence(Qt::Key_X) << "ax|d";
    QTest::newRow("backspace") << "abc|" << QKeySequence(Qt::Key_Backspace) << "ab|";
    // With nothing to remove the text stays as it is, and editKeys() then also demands that no
    // change is signalled.
    QTest::newRow("backspace at the start") << "|abc" << QKeySequence(Qt::Key_Backspace) << "|abc";
    QTest::newRow("backspace joins lines")
        << "ab\n|cd" << QKeySequence(Qt::Key_Backspace) << "ab|cd";
    QTest::newRow("backspace removes the selection")
        << "a^bc|d" << QKeySequence(Qt::Key_Backspace) << "a|d";
    QTest::newRow("delete") << "a|bc" << QKeySequence(Qt::Key_Delete) << "a|c";
    QTest::newRow("delete at the end") << "abc|" << QKeySequence(Qt::Key_Delete) << "abc|";
    QTest::newRow("delete joins lines") << "ab|\ncd" << QKeySequence(Qt::Key_Delete) << "ab|cd";
    // Which end the cursor is on does not matter when a selection is removed: it ends up where the
    // selection began.
    QTest::newRow("delete removes a backward selection")
        << "a|bc^d" << QKeySequence(Qt::Key_Delete) << "a|d";
    QTest::newRow("return breaks the line") << "ab|cd" << QKeySequence(Qt::Key_Return) << "ab\n|cd";
    QTest::newRow("enter breaks the line")
        << "ab|cd" << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter) << "ab\n|cd";
    QTest::newRow("return replaces the selection")
        << "a^bc|d" << QKeySequence(Qt::Key_Return) << "a\n|d";
    QTest::newRow("ctrl+backspace deletes a word")
        << "one two|" << QKeySequence(Qt::CTRL | Qt::Key_Backspace) << "one |";
    // The space after the word goes with it, which is why "two" is left without a leading blank.
    QTest::newRow("ctrl+delete deletes a word")
        << "|one two" << QKeySequence(Qt::CTRL | Qt::Key_Delete) << "|two";
    // This key is left to the window, where windowShortcutsStillWork() has a shortcut on it.
    QTest::newRow("ctrl+return inserts nothing")
        << "ab|" << QKeySequence(Qt::CTRL | Qt::Key_Return) << "ab|";
    QTest::newRow("ctrl+letter inserts nothing")
        << "ab|" << QKeySequence(Qt::CTRL | Qt::Key_D, Qt::CTRL | Qt::SHIFT | Qt::Key_N) << "ab|";
}

void TestScriptTextEdit::editKeys()
{
    QFETCH(QString, before);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, after);
    setMarked(before);
    const int lines = m_edit->lineCount();
    // The spies are made after the text is set, so that they count only what the keys do.
    QSignalSpy textChanged(m_edit, &ScriptTextEdit::textChanged);
    QSignalSpy lineCountChanged(m_edit, &ScriptTextEdit::lineCountChanged);
    press(m_window.get(), keys);
    QCOMPARE(mark(*m_edit), after);
    QCOMPARE(m_edit->lineCount(), int(after.count(QLatin1Char('\n'))) + 1);
    // Told once per key that changed the text, never for one that did not.
    if (parse(after).text == parse(before).text)
        QCOMPARE(textChanged.count(), 0);
    else
        QVERIFY(textChanged.count() >= 1 && textChanged.count() <= keys.count());
    // No row in the table changes the number of lines more than once, so a single signal is right
    // even where several keys are sent.
    QCOMPARE(lineCountChanged.count(), m_edit->lineCount() == lines ? 0 : 1);
}

void TestScriptTextEdit::undoRedoRestoreTextAndCursor()
{
    // A platform may have more than one key for redo, and each has to work. The list is checked
    // first, because an empty one would let the loop below pass without testing anything.
    const QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    QVERIFY(!redoKeys.isEmpty());
    type(m_window.get(), "abc");
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    // "abc" and Return give "abc\n|", Left goes back over the break to "abc|\n", and Backspace
    // takes the "c".
    QCOMPARE(mark(*m_edit), QString("ab|\n"));
    QVERIFY(m_edit->canUndo());

    QSignalSpy textChanged(m_edit, &ScriptTextEdit::textChanged);
    press(m_window.get(), QKeySequence::Undo);
    // Undo brings back the letter and also puts the cursor after it, where it stood before the
    // deletion.
    QCOMPARE(mark(*m_edit), QString("abc|\n"));
    QCOMPARE(textChanged.count(), 1);
    QVERIFY(m_edit->canRedo());
    for (const QKeySequence& redo : redoKeys) {
        press(m_window.get(), redo);
        QCOMPARE(mark(*m_edit), QString("ab|\n"));
        // Undone again at the end of each round, so that the next binding has something to redo.
        press(m_window.get(), QKeySequence::Undo);
        QCOMPARE(mark(*m_edit), QString("abc|\n"));
    }

    // Back to the empty start, and all the way forward again.
    while (m_edit->canUndo())
        press(m_window.get(), QKeySequence::Undo);
    // However the typing was grouped into steps, undoing them all has to arrive at the empty text
    // the item started with.
    QCOMPARE(mark(*m_edit), QString("|"));
    while (m_edit->canRedo())
        press(m_window.get(), redoKeys.first());
    QCOMPARE(m_edit->text(), QString("ab\n"));
}

void TestScriptTextEdit::settingTextStartsAFreshHistory()
{
    type(m_window.get(), "old");
    QVERIFY(m_edit->canUndo());
    QSignalSpy canUndo(m_edit, &ScriptTextEdit::canUndoChanged);
    m_edit->setText(QStringLiteral("new"));
    QVERIFY(!m_edit->canUndo());
    // Dropping the history changes canUndo, and this must be signalled too, or a menu entry bound
    // to it would stay enabled.
    QVERIFY(!canUndo.isEmpty());
    QCOMPARE(mark(*m_edit), QString("|new"));
    // With a cleared history Undo must do nothing at all, in particular not bring "old" back.
    press(m_window.get(), QKeySequence::Undo);
    QCOMPARE(mark(*m_edit), QString("|new"));

    // Undoing an edit of the new text stops at the new text.
    QTest::keyClick(m_window.get(), Qt::Key_End);
    // End was pressed first because setText() leaves the cursor at the start; without it the
    // result would be "ernew".
    type(m_window.get(), "er");
    QCOMPARE(m_edit->text(), QString("newer"));
    while (m_edit->canUndo())
        press(m_window.get(), QKeySequence::Undo);
    QCOMPARE(m_edit->text(), QString("new"));
}

void TestScriptTextEdit::cursorMoves_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("after");
    const QKeySequence down(Qt::Key_Down);
    const QKeySequence up(Qt::Key_Up);

    QTest::newRow("right") << "a|bc" << QKeySequence(Qt::Key_Right) << "ab|c";
    QTest::newRow("left") << "ab|c" << QKeySequence(Qt::Key_Left) << "a|bc";
    QTest::newRow("right at the end") << "abc|" << QKeySequence(Qt::Key_Right) << "abc|";
    QTest::newRow("left at the start") << "|abc" << QKeySequence(Qt::Key_Left) << "|abc";
    QTest::newRow("right over a line break")
        << "ab|\ncd" << QKeySequence(Qt::Key_Right) << "ab\n|cd";
    QTest::newRow("left over a line break") << "ab\n|cd" << QKeySequence(Qt::Key_Left) << "ab|\ncd";
    // Right with a selection does not step on from the cursor. It goes to the selection's end,
    // position 3 in both rows, and Left goes to its start, position 1.
    QTest::newRow("right ends a forward selection")
        << "a^bc|d" << QKeySequence(Qt::Key_Right) << "abc|d";
    QTest::newRow("right ends a backward selection")
        << "a|bc^d" << QKeySequence(Qt::Key_Right) << "abc|d";
    QTest::newRow("left starts a forward selection")
        << "a^bc|d" << QKeySequence(Qt::Key_Left) << "a|bcd";
    QTest::newRow("left starts a backward selection")
        << "a|bc^d" << QKeySequence(Qt::Key_Left) << "a|bcd";
    QTest::newRow("home") << "ab\ncd|ef" << QKeySequence(Qt::Key_Home) << "ab\n|cdef";
    QTest::newRow("end") << "ab\nc|def\ngh" << QKeySequence(Qt::Key_End) << "ab\ncdef|\ngh";
    QTest::newRow("ctrl+home") << "ab\ncd|ef" << QKeySequence(Qt::CTRL | Qt::Key_Home)
                               << "|ab\ncdef";
    QTest::newRow("ctrl+end") << "a|b\ncdef" << QKeySequence(Qt::CTRL | Qt::Key_End) << "ab\ncdef|";
    QTest::newRow("ctrl+right") << "|one two" << QKeySequence(Qt::CTRL | Qt::Key_Right)
                                << "one |two";
    QTest::newRow("down onto a shorter line")
        << "abcde|f\nab\nabcdef" << down << "abcdef\nab|\nabcdef";
    // The wanted place is remembered while the cursor passes a line too short for it: from column
    // 5 to the end of "ab" at 2, then to 5 again. The font is proportional, but the lines begin
    // with the same letters, so equal columns are also equal x positions.
    QTest::newRow("down keeps the column across a shorter line")
        << "abcde|f\nab\nabcdef" << QKeySequence(Qt::Key_Down, Qt::Key_Down)
        << "abcdef\nab\nabcde|f";
    QTest::newRow("up keeps the column across a shorter line")
        << "abcdef\nab\nabcde|f" << QKeySequence(Qt::Key_Up, Qt::Key_Up) << "abcde|f\nab\nabcdef";
    // Down gives "ab|", Left gives "a|b" and makes 1 the new column, so the last Down lands after
    // the "a" and not at column 5.
    QTest::newRow("a move sideways forgets the column")
        << "abcde|f\nab\nabcdef" << QKeySequence(Qt::Key_Down, Qt::Key_Left, Qt::Key_Down)
        << "abcdef\nab\na|bcdef";
    // There is no row below, so the cursor goes to the end of this one instead of staying where it
    // is. Up on the first row does the same towards the start.
    QTest::newRow("down on the last line goes to its end") << "ab\nc|d" << down << "ab\ncd|";
    QTest::newRow("up on the first line goes to its start") << "a|b\ncd" << up << "|ab\ncd";
    // The move starts from the cursor at column 2, not from the selection's start at column 1, and
    // the selection is dropped.
    QTest::newRow("down with a selection moves from its cursor")
        << "a^b|c\ndef" << down << "abc\nde|f";
    QTest::newRow("shift+right") << "a|bcd"
                                 << QKeySequence(Qt::SHIFT | Qt::Key_Right,
                                                 Qt::SHIFT | Qt::Key_Right)
                                 << "a^bc|d";
    QTest::newRow("shift+left") << "abc|d" << QKeySequence(Qt::SHIFT | Qt::Key_Left) << "ab|c^d";
    // The two shifted keys select from 1 to 3. The plain Left then goes to the selection's start,
    // position 1, rather than one step back to 2.
    QTest::newRow("shift+right then left")
        << "a|bcd"
        << QKeySequence(Qt::SHIFT | Qt::Key_Right, Qt::SHIFT | Qt::Key_Right,
                        QKeyCombination(Qt::Key_Left))
        << "a|bcd";
    QTest::newRow("shift+end") << "a|bc\nd" << QKeySequence(Qt::SHIFT | Qt::Key_End) << "a^bc|\nd";
    QTest::newRow("shift+home") << "d\nab|c" << QKeySequence(Qt::SHIFT | Qt::Key_Home)
                                << "d\n|ab^c";
    QTest::newRow("shift+down keeps the column")
        << "abcde|f\nab\nabcdef" << QKeySequence(Qt::SHIFT | Qt::Key_Down, Qt::SHIFT | Qt::Key_Down)
        << "abcde^f\nab\nabcde|f";
    QTest::newRow("shift+up") << "ab\ncd|" << QKeySequence(Qt::SHIFT | Qt::Key_Up) << "ab|\ncd^";
    QTest::newRow("ctrl+shift+end")
        << "a|b\ncd" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_End) << "a^b\ncd|";
    QTest::newRow("ctrl+shift+home")
        << "ab\nc|d" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home) << "|ab\nc^d";
    QTest::newRow("ctrl+shift+left selects a word")
        << "one two|" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left) << "one |two^";
    // The anchor is put at the start and the cursor at the end, wherever the cursor stood before.
    QTest::newRow("select all") << "ab|c\nd" << QKeySequence(QKeySequence::SelectAll) << "^abc\nd|";
}

void TestScriptTextEdit::cursorMoves()
{
    QFETCH(QString, before);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, after);
    setMarked(before);
    QSignalSpy textChanged(m_edit, &ScriptTextEdit::textChanged);
    press(m_window.get(), keys);
    QCOMPARE(mark(*m_edit), after);
    // Moving or selecting must not look like an edit to those listening for changes.
    QCOMPARE(textChanged.count(), 0);
    // What the cursor shows is where it is.
    QCOMPARE(m_edit->cursorRectangle(), m_edit->positionToRectangle(m_edit->cursorPosition()));
}

void TestScriptTextEdit::pageKeysMoveByTheRowsInView()
{
    // In the editor the item is as tall as its text and the view shows a part.
    const int viewRows = 10;
    m_edit->setText(numberedLines(100).join('\n'));
    m_edit->setHeight(m_edit->implicitHeight());
    // Ten rows are declared to be in view, while the item itself is as tall as all 100. A page
    // taken from the item's height would jump to the end.
    m_edit->setViewport(QRectF(0, 0, WindowSize.width(), viewRows * m_edit->rowHeight()));
    QTextDocument* document = m_edit->textDocument();
    m_edit->setCursorPosition(3);
    // Lines are not wrapped, so a document block is a row and its number is the row number.
    auto row = [&] { return document->findBlock(m_edit->cursorPosition()).blockNumber(); };
    auto column = [&] {
        return m_edit->cursorPosition() - document->findBlock(m_edit->cursorPosition()).position();
    };

    QTest::keyClick(m_window.get(), Qt::Key_PageDown);
    // The step is measured, not assumed: 8 to 10 rows are accepted, so that a page may keep a row
    // or two of the last one in view. The later checks use the measured value.
    const int page = row();
    QVERIFY2(page >= viewRows - 2 && page <= viewRows, qPrintable(QString::number(page)));
    QCOMPARE(column(), 3);
    QTest::keyClick(m_window.get(), Qt::Key_PageDown);
    // Two pages are at most 20 rows, far from the last row, so the second step can't be cut short
    // by the end of the text.
    QCOMPARE(row(), 2 * page);
    QTest::keyClick(m_window.get(), Qt::Key_PageUp);
    QTest::keyClick(m_window.get(), Qt::Key_PageUp);
    QCOMPARE(m_edit->cursorPosition(), 3);

    QTest::keyClick(m_window.get(), Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(row(), page);
    // Shift keeps the anchor at 3 while the cursor goes a page down.
    QCOMPARE(m_edit->selectionStart(), 3);

    // With no view given, the item itself is the view.
    m_edit->setViewport(QRectF());
    m_edit->setHeight(5 * m_edit->rowHeight());
    m_edit->setCursorPosition(3);
    QTest::keyClick(m_window.get(), Qt::Key_PageDown);
    // The item is five rows tall, and the same allowance of two rows gives 3 to 5.
    QVERIFY2(row() >= 3 && row() <= 5, qPrintable(QString::number(row())));
}

void TestScriptTextEdit::textKeepsCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    // For rows that must come back exactly as they went in; only the last row of the table expects
    // a different text.
    auto same = [](const char* name, const QString& text) { QTest::newRow(name) << text << text; };
    same("non-breaking space", QString("a") + NoBreakSpace + "b");
    same("tabs", "\tx = 1\t# two\t");
    same("line separator", QString("a") + LineSeparator + "b");
    same("empty lines and a final break", "\n\na\n\n");
    same("non-ASCII", QString::fromUtf8("Grüße → ♪ 音"));
    // One break for each, not two for a CR LF.
    QTest::newRow("other systems' line breaks") << "a\r\nb\rc\r\n"
                                                << "a\nb\nc\n";
}

void TestScriptTextEdit::textKeepsCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    m_edit->setText(text);
    QCOMPARE(m_edit->text(), kept);
    // The length is that of the string, with one character for each break.
    // QTextDocument::characterCount() is one higher, because it also counts the separator that
    // ends the last block.
    QCOMPARE(m_edit->length(), kept.size());
    QCOMPARE(m_edit->lineCount(), int(kept.count(QLatin1Char('\n'))) + 1);
    QCOMPARE(m_edit->getText(0, m_edit->length()), kept);
    // A key typed in keeps what is around it.
    QTest::keyClick(m_window.get(), Qt::Key_Z);
    // The cursor is at the start after setText(), so the letter goes in front. An edit must not
    // convert the special characters after it.
    QCOMPARE(m_edit->text(), "z" + kept);
}

void TestScriptTextEdit::clipboard()
{
    // Skipped and not failed, since without a readable clipboard nothing here says anything about
    // the item.
    if (!clipboardWorks())
        QSKIP("This platform has no clipboard the process can read back");
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString special = QString("a") + NoBreakSpace + "b\tc\nd";
    m_edit->setText(special);
    press(m_window.get(), QKeySequence::SelectAll);
    press(m_window.get(), QKeySequence::Copy);
    QCOMPARE(clipboard->text(), special);
    // Emptied first, so that the text checked after the paste can only come from the clipboard.
    m_edit->setText(QString());
    press(m_window.get(), QKeySequence::Paste);
    QCOMPARE(mark(*m_edit), special + "|");

    // Line breaks of other systems become the script's own.
    clipboard->setText(QStringLiteral("one\r\ntwo\rthree\r\n"));
    setMarked("x|y");
    press(m_window.get(), QKeySequence::Paste);
    QCOMPARE(mark(*m_edit), QString("xone\ntwo\nthree\n|y"));
    // The four lines are "one", "two", "three" and "y": the final break of the pasted text pushes
    // the "y" onto a line of its own.
    QCOMPARE(m_edit->lineCount(), 4);
    press(m_window.get(), QKeySequence::Undo);
    // One Undo takes back the whole paste, however many lines it had.
    QCOMPARE(m_edit->text(), QString("xy"));

    setMarked("on^e tw|o");
    press(m_window.get(), QKeySequence::Cut);
    QCOMPARE(clipboard->text(), QString("e tw"));
    QCOMPARE(mark(*m_edit), QString("on|o"));
}

void TestScriptTextEdit::readOnlyChangesNothing()
{
    // Done first because the probe overwrites the clipboard. Only the copy check further down
    // depends on the answer; the others hold on any platform.
    const bool clipboard = clipboardWorks();
    // Typed and not set with setText(), so that there is a step which Undo could take back if
    // read-only did not stop it.
    type(m_window.get(), "abcd");
    QVERIFY(m_edit->canUndo());
    m_edit->setReadOnly(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QSignalSpy textChanged(m_edit, &ScriptTextEdit::textChanged);

    type(m_window.get(), "xy");
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(m_window.get(), key);
    for (QKeySequence::StandardKey key : {QKeySequence::Paste, QKeySequence::Undo,
                                          QKeySequence::Redo, QKeySequence::DeleteStartOfWord})
        press(m_window.get(), key);
    // Selects the "d", so that cutting would have something to remove.
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
    press(m_window.get(), QKeySequence::Cut);
    // QML calls these from menus.
    m_edit->cut();
    // Called as methods because a menu does not go through the key handling, so each needs its own
    // check for read-only.
    m_edit->paste();
    m_edit->undo();
    QCOMPARE(m_edit->text(), QString("abcd"));
    QCOMPARE(textChanged.count(), 0);

    // Looking is still allowed.
    QTest::keyClick(m_window.get(), Qt::Key_Home);
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(mark(*m_edit), QString("^ab|cd"));
    if (clipboard) {
        press(m_window.get(), QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("ab"));
    }
    press(m_window.get(), QKeySequence::SelectAll);
    QCOMPARE(m_edit->selectedText(), QString("abcd"));

    m_edit->setReadOnly(false);
    QTest::keyClick(m_window.get(), Qt::Key_X);
    // Everything was still selected, so the first letter after read-only ends replaces the whole
    // text.
    QCOMPARE(m_edit->text(), QString("x"));
}

// Before a key is matched against shortcuts, Qt sends the focused item a ShortcutOverride event.
// If the item accepts it, the key comes to it as an ordinary key press; if not, a shortcut may
// take it. The last column says which keys the item keeps.
void TestScriptTextEdit::shortcutOverride_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("accepted");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // Texts as a keyboard gives them: Ctrl+letter is a control character.
    auto control = [](char letter) { return QString(QChar(letter - 'A' + 1)); };

    QTest::newRow("delete") << int(Qt::Key_Delete) << none << QString() << false << true;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\b" << false << true;
    QTest::newRow("letter") << int(Qt::Key_D) << none << "d" << false << true;
    QTest::newRow("capital") << int(Qt::Key_N) << shift << "N" << false << true;
    QTest::newRow("space") << int(Qt::Key_Space) << none << " " << false << true;
    QTest::newRow("return") << int(Qt::Key_Return) << none << "\r" << false << true;
    QTest::newRow("left") << int(Qt::Key_Left) << none << QString() << false << true;
    QTest::newRow("ctrl+end") << int(Qt::Key_End) << ctrl << QString() << false << true;
    QTest::newRow("ctrl+a") << int(Qt::Key_A) << ctrl << control('A') << false << true;
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << ctrl << control('C') << false << true;
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << ctrl << control('V') << false << true;
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << ctrl << control('X') << false << true;
    QTest::newRow("ctrl+z") << int(Qt::Key_Z) << ctrl << control('Z') << false << true;
    QTest::newRow("ctrl+return") << int(Qt::Key_Return) << ctrl << "\r" << false << false;
    QTest::newRow("ctrl+d") << int(Qt::Key_D) << ctrl << control('D') << false << false;
    QTest::newRow("ctrl+n") << int(Qt::Key_N) << ctrl << control('N') << false << false;
    QTest::newRow("ctrl+shift+n") << int(Qt::Key_N) << (ctrl | shift) << control('N') << false
                                  << false;
    QTest::newRow("f2") << int(Qt::Key_F2) << none << QString() << false << false;
    // Escape also comes with a character, yet it is left to the window because it types nothing
    // and edits nothing.
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "\x1b" << false << false;
    // In a read-only item the keys that would edit are given up, so the window may use them.
    // Copying and moving still work there and are still kept.
    QTest::newRow("read-only letter") << int(Qt::Key_D) << none << "d" << true << false;
    QTest::newRow("read-only delete") << int(Qt::Key_Delete) << none << QString() << true << false;
    QTest::newRow("read-only backspace") << int(Qt::Key_Backspace) << none << "\b" << true << false;
    QTest::newRow("read-only ctrl+z") << int(Qt::Key_Z) << ctrl << control('Z') << true << false;
    QTest::newRow("read-only ctrl+c") << int(Qt::Key_C) << ctrl << control('C') << true << true;
    QTest::newRow("read-only left") << int(Qt::Key_Left) << none << QString() << true << true;
}

void TestScriptTextEdit::shortcutOverride()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, readOnly);
    QFETCH(bool, accepted);
    m_edit->setText(QStringLiteral("abc"));
    m_edit->setReadOnly(readOnly);
    QKeyEvent event(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers), text);
    // A new event starts out accepted. Without this an item that ignored it completely would seem
    // to keep every key.
    event.ignore();
    QCoreApplication::sendEvent(m_edit, &event);
    QCOMPARE(event.isAccepted(), accepted);
    // The event only asks who gets the key, so nothing may be edited yet.
    QCOMPARE(m_edit->text(), QString("abc"));
}

void TestScriptTextEdit::windowShortcutsStillWork()
{
    // The shortcuts have the window as parent but are local objects. They are destroyed when the
    // test returns, before cleanup() deletes the window, and take themselves off its list of
    // children.
    QShortcut run(QKeySequence(Qt::CTRL | Qt::Key_Return), m_window.get());
    QShortcut rename(QKeySequence(Qt::Key_F2), m_window.get());
    QShortcut deleteScript(QKeySequence(Qt::Key_Delete), m_window.get());
    QSignalSpy ran(&run, &QShortcut::activated);
    QSignalSpy renamed(&rename, &QShortcut::activated);
    QSignalSpy deleted(&deleteScript, &QShortcut::activated);
    setMarked("a|bc");

    QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_F2);
    QCOMPARE(ran.count(), 1);
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(mark(*m_edit), QString("a|bc"));

    // While the text has the keys, Delete deletes a letter, not a script.
    QTest::keyClick(m_window.get(), Qt::Key_Delete);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(mark(*m_edit), QString("a|c"));
    m_edit->setReadOnly(true);
    QTest::keyClick(m_window.get(), Qt::Key_Delete);
    // The same key now runs the window's shortcut, because a read-only item no longer claims it.
    QCOMPARE(deleted.count(), 1);
}

void TestScriptTextEdit::positionsAndRectangles()
{
    const qreal left = 5;
    const qreal top = 3;
    m_edit->setLeftPadding(left);
    m_edit->setTopPadding(top);
    // The rows cover a plain line, one starting with a tab, an empty one, one with a non-breaking
    // space and one with a line separator in the middle.
    const QString text =
        QString("abc\n\tdef\n\nx") + NoBreakSpace + "y\nabcdef" + LineSeparator + "gh";
    m_edit->setText(text);
    const qreal rowHeight = m_edit->rowHeight();
    QVERIFY(rowHeight > 0);
    QTextDocument* document = m_edit->textDocument();

    qreal previousX = -1;
    int previousRow = -1;
    for (int position = 0; position <= text.size(); ++position) {
        const QRectF rect = m_edit->positionToRectangle(position);
        const int row = document->findBlock(position).blockNumber();
        // All rows are equally high, so the place of a row is a plain multiplication. The item can
        // find it without laying out the rows above.
        QCOMPARE(rect.y(), top + row * rowHeight);
        QCOMPARE(rect.height(), rowHeight);
        // A line separator may take no room: two positions on one place.
        if (row != previousRow)
            QCOMPARE(rect.x(), left);
        else if (text.at(position - 1) == LineSeparator)
            QVERIFY(rect.x() >= previousX);
        else
            QVERIFY2(rect.x() > previousX, qPrintable(QString::number(position)));
        const int found = m_edit->positionAt(rect.x(), rect.center().y());
        // Finding the position from its place must lead back to it. Two positions around a line
        // separator may share one place, so another position with the same rectangle passes too.
        QVERIFY2(found == position || m_edit->positionToRectangle(found) == rect,
                 qPrintable(QString("%1 found at %2").arg(found).arg(position)));
        m_edit->setCursorPosition(position);
        QCOMPARE(m_edit->cursorRectangle(), rect);
        previousX = rect.x();
        previousRow = row;
    }

    // Text after a line separator goes on in the same row, right after it.
    const int separator = text.indexOf(LineSeparator);
    const qreal beforeSeparator = m_edit->positionToRectangle(separator).x();
    const qreal afterSeparator = m_edit->positionToRectangle(separator + 1).x();
    // The step over the separator is small, less than a row's height. The loop above has already
    // shown that it does not go back to the left.
    QVERIFY2(afterSeparator - beforeSeparator < rowHeight,
             qPrintable(QString("%1 then %2").arg(beforeSeparator).arg(afterSeparator)));

    // A tab reaches the next stop, wherever the stops are set, also for
    // rows laid out before.
    const int afterTab = text.indexOf(QLatin1Char('\t')) + 1;
    QCOMPARE(m_edit->positionToRectangle(afterTab).x(), left + m_edit->tabStopDistance());
    m_edit->setTabStopDistance(20);
    // The tab is the first character of its row, so it ends exactly on the first stop, 20 from the
    // left padding. The row was already laid out with the old stops, so a kept layout would give
    // the old place.
    QCOMPARE(m_edit->positionToRectangle(afterTab).x(), left + 20);
    QCOMPARE(m_edit->positionAt(left + 20, top + 1.5 * rowHeight), afterTab);

    // Outside the text: the nearest row, the nearest end of it.
    QCOMPARE(m_edit->positionAt(1000, top + 0.5 * rowHeight), 3);
    // The x of 0 lies in the left padding and counts as the row's start. "abc" and its break are
    // four characters, so row 1 starts at 4.
    QCOMPARE(m_edit->positionAt(0, top + 1.5 * rowHeight), 4);
    QCOMPARE(m_edit->positionAt(left + 20, -50), 0 + m_edit->positionAt(left + 20, top + 1));
    QCOMPARE(m_edit->positionAt(1000, 1000), text.size());
}

void TestScriptTextEdit::mouseSelects()
{
    m_edit->setLeftPadding(5);
    m_edit->setText(QStringLiteral("one two\nthree"));
    // Just right of the place a position stands: that position is the nearest.
    auto at = [&](int position) {
        const QRectF rect = m_edit->positionToRectangle(position);
        // Mouse positions are whole pixels. Rounding down and adding one gives a point just to the
        // right of the wanted place, never to the left of it, where the letter before would begin.
        return QPoint(qFloor(rect.x()) + 1, qRound(rect.center().y()));
    };
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(5));
    QCOMPARE(mark(*m_edit), QString("one t|wo\nthree"));

    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at(1));
    QTest::mouseMove(m_window.get(), at(6));
    // "three" starts at 8, so 10 is after "th". The drag passes through a point in the first row
    // on its way, and the anchor stays at 1 throughout.
    QTest::mouseMove(m_window.get(), at(10));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at(10));
    QCOMPARE(mark(*m_edit), QString("o^ne two\nth|ree"));

    QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::ShiftModifier, at(3));
    // Shift keeps the anchor of the drag, so the selection shrinks to run from 1 to 3.
    QCOMPARE(mark(*m_edit), QString("o^ne| two\nthree"));

    // A move with no button held selects nothing.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(2));
    QTest::mouseMove(m_window.get(), at(11));
    QCOMPARE(mark(*m_edit), QString("on|e two\nthree"));

    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, at(5));
    QCOMPARE(m_edit->selectedText(), QString("two"));

    // A click takes the keys from wherever they were. (Right after the
    // double click it would be a third click, which takes the line.)
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // An item that does nothing but take the focus away. It belongs to the window's content item
    // and goes with the window.
    auto* other = new QQuickItem(m_window->contentItem());
    other->forceActiveFocus();
    QVERIFY(!m_edit->hasActiveFocus());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at(4));
    QVERIFY(m_edit->hasActiveFocus());
    QTest::keyClick(m_window.get(), Qt::Key_X);
    // The letter is placed where the click was, so one click both gave the focus and set the
    // cursor.
    QCOMPARE(mark(*m_edit), QString("one x|two\nthree"));
}

void TestScriptTextEdit::inputMethodComposes()
{
    setMarked("a|b");
    QSignalSpy textChanged(m_edit, &ScriptTextEdit::textChanged);
    // What is being composed shows but is not yet text.
    QInputMethodEvent composing(QStringLiteral("e"), {});
    // The composed letter is held by the text layout and is not part of the document. Text, cursor
    // and change signal must therefore show nothing of it until the commit.
    QCoreApplication::sendEvent(m_edit, &composing);
    QCOMPARE(mark(*m_edit), QString("a|b"));
    QCOMPARE(textChanged.count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("é"));
    QCoreApplication::sendEvent(m_edit, &commit);
    QCOMPARE(mark(*m_edit), QString::fromUtf8("aé|b"));
    QCOMPARE(textChanged.count(), 1);
    // Nothing is left of the composing.
    QVERIFY(m_edit->textDocument()->firstBlock().layout()->preeditAreaText().isEmpty());

    // A correction replaces the letters before the cursor.
    QInputMethodEvent correction;
    // The start is relative to the cursor: from position 2, -2 with length 2 covers "aé", which
    // becomes "xy".
    correction.setCommitString(QStringLiteral("xy"), -2, 2);
    QCoreApplication::sendEvent(m_edit, &correction);
    QCOMPARE(mark(*m_edit), QString("xy|b"));

    m_edit->setReadOnly(true);
    // This answer tells the platform that no input method is wanted here, so an on-screen keyboard
    // can stay away.
    QCOMPARE(m_edit->inputMethodQuery(Qt::ImEnabled).toBool(), false);
    QInputMethodEvent refused;
    refused.setCommitString(QStringLiteral("z"));
    QCoreApplication::sendEvent(m_edit, &refused);
    // A commit that arrives all the same must be dropped; the query above is only a hint to the
    // platform.
    QCOMPARE(m_edit->text(), QString("xyb"));
}

void TestScriptTextEdit::laysOutOnlyTheRowsInView()
{
    const int lines = 30000;
    m_edit->setText(numberedLines(lines).join('\n'));
    QCOMPARE(m_edit->lineCount(), lines);
    const qreal rowHeight = m_edit->rowHeight();
    // The height must come from the number of lines, not from measuring them, since hardly any row
    // has been laid out.
    QCOMPARE(m_edit->contentHeight(), lines * rowHeight);
    // The item is made as tall as its text, so its own size does not limit the work. Only the
    // viewport tells it what can be seen.
    m_edit->setHeight(m_edit->implicitHeight());
    QVERIFY(m_edit->height() >= lines * rowHeight);
    const QRectF view(0, 0, WindowSize.width(), WindowSize.height());
    m_edit->setViewport(view);
    const int viewRows = qCeil(view.height() / rowHeight);
    QTextDocument* document = m_edit->textDocument();

    grab();
    QList<int> rows = laidOutRows(*document);
    // The upper limit is loose, as some rows around the view may be laid out too, but it is far
    // below 30000. A layout of the whole text would show here.
    QVERIFY2(rows.size() >= viewRows && rows.size() < 200,
             qPrintable(QString::number(rows.size())));
    QVERIFY(rows.contains(0));
    QVERIFY(rows.contains(viewRows - 1));

    // The end, reached by a key, gets laid out once the view is there.
    QTest::keyClick(m_window.get(), Qt::Key_End, Qt::ControlModifier);
    // Nothing scrolls the item in this test, so the view is moved by hand to the last rows.
    m_edit->setViewport(view.translated(0, m_edit->contentHeight() - view.height()));
    grab();
    rows = laidOutRows(*document);
    QVERIFY(rows.contains(lines - 1));
    // The view need not hold a whole number of rows. With rows 19 high, 300 / 19 rounds up to 16,
    // and the first whole row in view is the 15th from the end.
    QVERIFY(rows.contains(lines - viewRows + 1));
    // Rows laid out at the top may keep their layout, so twice the first limit is allowed.
    QVERIFY2(rows.size() < 400, qPrintable(QString::number(rows.size())));

    // A key typed there changes that row, not the rest.
    QTest::keyClick(m_window.get(), Qt::Key_X);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    grab();
    QCOMPARE(m_edit->lineCount(), lines + 1);
    QCOMPARE(m_edit->contentHeight(), (lines + 1) * rowHeight);
    // Breaking a line moves the rows behind it, but must not cause the whole text to be laid out
    // again.
    QVERIFY(laidOutRows(*document).size() < 400);
}

void TestScriptTextEdit::contentWidthCoversTheLongestLine_data()
{
    QTest::addColumn<QString>("longLine");
    QTest::newRow("wide letters") << QString(120, QLatin1Char('W'));
    // Many characters in little space, the opposite of the row before. A width taken from the
    // character count has to cover both.
    QTest::newRow("narrow letters") << QString(300, QLatin1Char('i'));
    // A tab counts one character but spans a tab stop.
    QTest::newRow("tabs") << QString(40, QLatin1Char('\t')) + "x";
    // The text after the separator goes on in the same row, so the width has to hold all 120
    // letters and not just one half.
    QTest::newRow("text after a line separator")
        << QString(60, QLatin1Char('M')) + LineSeparator + QString(60, QLatin1Char('M'));
}

void TestScriptTextEdit::contentWidthCoversTheLongestLine()
{
    QFETCH(QString, longLine);
    const qreal left = 5;
    m_edit->setLeftPadding(left);
    QStringList lines = numberedLines(2000);
    // Row 1000 is far below the view, so the grab at the top gives no reason to lay it out.
    const int longRow = 1000;
    lines[longRow] = longLine;
    m_edit->setText(lines.join('\n'));
    m_edit->setViewport(QRectF(0, 0, WindowSize.width(), WindowSize.height()));
    grab();

    const QTextBlock block = m_edit->textDocument()->findBlockByNumber(longRow);
    // A block's length includes its separator, so one less is the end of the line. The cursor
    // there marks the right edge that the content width must reach, with one pixel to spare.
    m_edit->setCursorPosition(block.position() + block.length() - 1);
    const QRectF cursor = m_edit->cursorRectangle();
    QVERIFY2(cursor.right() <= left + m_edit->contentWidth() + 1,
             qPrintable(QString("%1 > %2").arg(cursor.right()).arg(left + m_edit->contentWidth())));
    // What a view holding the item scrolls by.
    QVERIFY(m_edit->implicitWidth() >= cursor.right());

    // It narrows when the line loses its last character, keeps its width when
    // a shorter line does, and shrinks when the line goes.
    qreal wide = m_edit->contentWidth();
    // Edits a short neighbour without going through the item, which has to notice it by way of the
    // document.
    QTextCursor(m_edit->textDocument()->findBlockByNumber(longRow + 1)).deleteChar();
    // Out of view, the long line counts by its length until it is laid out again.
    m_edit->positionToRectangle(block.position() + block.length() - 1);
    QCOMPARE(m_edit->contentWidth(), wide);
    m_edit->setCursorPosition(block.position() + block.length() - 1);
    // The cursor is at the end of the longest line, so this removes its last character and the
    // width must go down.
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    grab();
    QVERIFY2(m_edit->contentWidth() < wide, qPrintable(QString::number(m_edit->contentWidth())));
    wide = m_edit->contentWidth();
    QSignalSpy sizeChanged(m_edit, &ScriptTextEdit::contentSizeChanged);
    QTextCursor line(block);
    // Moving to the next block with the anchor kept selects the line and its break, so the row
    // disappears and does not stay behind empty.
    line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    line.removeSelectedText();
    grab();
    QVERIFY2(m_edit->contentWidth() < wide, qPrintable(QString::number(m_edit->contentWidth())));
    // The width has shrunk, but must still hold the last row, one of the longest of those
    // remaining. The padding is taken off because it is not part of the content width.
    QVERIFY(m_edit->contentWidth() >= m_edit->positionToRectangle(m_edit->length()).right() - left);
    QVERIFY(!sizeChanged.isEmpty());
}

// In the text "abc\ndef\nghi" the second row starts at 4 and the third at 8, and the length is 11.
// The selection runs from 4 to 6, so the rows edit before it, after it, on its edges and across
// it.
void TestScriptTextEdit::editsThroughAnotherCursor_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    // On "abc\ndef\nghi" with "de" selected, the cursor after it.
    QTest::newRow("insert before") << 1 << 0 << "xx\n";
    QTest::newRow("insert after") << 9 << 0 << "yy";
    QTest::newRow("insert at the selection's start") << 4 << 0 << "z";
    QTest::newRow("insert at the cursor") << 6 << 0 << "z";
    QTest::newRow("remove before") << 0 << 4 << "";
    QTest::newRow("remove over the cursor") << 5 << 3 << "";
    // Removes positions 3 to 7, the "def" with the breaks on both sides, so the selected letters
    // are gone altogether.
    QTest::newRow("replace the whole selection") << 3 << 5 << "\nlong\nlines\n";
    QTest::newRow("replace everything") << 0 << 11 << "new";
}

void TestScriptTextEdit::editsThroughAnotherCursor()
{
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    const QString before("abc\ndef\nghi");
    m_edit->setText(before);
    m_edit->select(4, 6);
    QTextDocument* document = m_edit->textDocument();
    // An ordinary QTextCursor with the same selection. Qt moves it when the document is edited
    // elsewhere, and the item's own cursor has to end up in the same place.
    QTextCursor reference(document);
    reference.setPosition(4);
    reference.setPosition(6, QTextCursor::KeepAnchor);
    QSignalSpy textChanged(m_edit, &ScriptTextEdit::textChanged);
    QSignalSpy lineCountChanged(m_edit, &ScriptTextEdit::lineCountChanged);
    QSignalSpy cursorMoved(m_edit, &ScriptTextEdit::cursorPositionChanged);

    // As the line tools edit: two steps, one undo.
    QTextCursor tool(document);
    // The edit block joins both insertions into one change, which gives one textChanged and one
    // step to undo.
    tool.beginEditBlock();
    tool.setPosition(position);
    tool.setPosition(position + removed, QTextCursor::KeepAnchor);
    tool.insertText(inserted);
    tool.movePosition(QTextCursor::End);
    // A second edit at the very end. A change reported for only one place would miss it, and it
    // makes sure that every row changes the text.
    tool.insertText(QStringLiteral("!"));
    tool.endEditBlock();

    QString after = before;
    after.replace(position, removed, inserted);
    after += QLatin1Char('!');
    QCOMPARE(m_edit->text(), after);
    QCOMPARE(textChanged.count(), 1);
    QCOMPARE(m_edit->cursorPosition(), reference.position());
    QCOMPARE(m_edit->selectionStart(), reference.selectionStart());
    QCOMPARE(m_edit->selectionEnd(), reference.selectionEnd());
    // The position was 6, and a signal is due only if it moved. Inserting "xx\n" at 1 moves it to
    // 9, while inserting at 9 leaves it alone.
    QCOMPARE(cursorMoved.isEmpty(), reference.position() == 6);
    QCOMPARE(m_edit->lineCount(), int(after.count(QLatin1Char('\n'))) + 1);
    // The text began with three lines, so the signal must come exactly when the number is now
    // different.
    QCOMPARE(lineCountChanged.isEmpty(), m_edit->lineCount() == 3);
    QCOMPARE(m_edit->cursorRectangle(), m_edit->positionToRectangle(reference.position()));

    // The item's own keys then work from there.
    press(m_window.get(), QKeySequence::Undo);
    QCOMPARE(m_edit->text(), before);
    // One Undo took back both insertions and counts as one more change.
    QCOMPARE(textChanged.count(), 2);
}

void TestScriptTextEdit::drawsRowsWhereTheyBelong_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("scrolledRows");
    QTest::addColumn<QList<int>>("emptyRows");
    QTest::newRow("short text") << 3 << 0 << QList<int>{1};
    QTest::newRow("top of a long text") << 100 << 0 << QList<int>{2, 47};
    // Starts at row 45, so the empty row 47 is in view. A text drawn even one row off would put
    // letters where that gap must be.
    QTest::newRow("scrolled down") << 100 << 45 << QList<int>{2, 47};
    QTest::newRow("scrolled to the end") << 100 << 90 << QList<int>{95};
}

void TestScriptTextEdit::drawsRowsWhereTheyBelong()
{
    QFETCH(int, lines);
    QFETCH(int, scrolledRows);
    QFETCH(QList<int>, emptyRows);
    const int left = 10;
    const int top = 20;
    m_edit->setLeftPadding(left);
    m_edit->setTopPadding(top);
    m_edit->setProperty("color", QColor(Qt::red));
    QStringList text;
    // The rows with letters all look alike, so it is the empty ones that show whether each row is
    // in its own place.
    for (int i = 0; i < lines; ++i)
        text.append(emptyRows.contains(i) ? QString() : QStringLiteral("MMMM"));
    m_edit->setText(text.join('\n'));
    // Makes the item lay out the rows in the old font, so that layouts kept by mistake would show
    // after the change.
    grab();
    // A new font, once rows were laid out in the old one, as when the user picks one.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    const qreal oldRowHeight = m_edit->rowHeight();
    m_edit->setFont(font);
    QVERIFY(m_edit->rowHeight() > oldRowHeight);
    // Placed as a view scrolled down by some rows would place it.
    const qreal rowHeight = m_edit->rowHeight();
    const qreal scrolled = scrolledRows * rowHeight;
    m_edit->setHeight(m_edit->implicitHeight());
    // The item moves up by the scrolled height while the viewport, given in the item's own
    // coordinates, starts at that height. Together they put the first scrolled row at the window's
    // top plus the top padding, 20 pixels down.
    m_edit->setY(-scrolled);
    m_edit->setViewport(QRectF(0, scrolled, WindowSize.width(), WindowSize.height()));
    // No cursor over the rows: it blinks.
    m_edit->setReadOnly(true);

    const QImage image = grab();
    QCOMPARE(image.size(), WindowSize * m_window->effectiveDevicePixelRatio());
    // The bands below are in item units and are used as image pixels, which is right only at a
    // ratio of 1.
    QVERIFY(image.devicePixelRatio() == 1);
    const int rowsInView = qCeil(WindowSize.height() / rowHeight);
    for (int row = scrolledRows; row < std::min(lines, scrolledRows + rowsInView); ++row) {
        const int y = qRound(top + row * rowHeight - scrolled);
        // A row cut off by the window's lower edge is not judged, since it may show too few
        // pixels.
        if (y + rowHeight > WindowSize.height())
            break;
        const QRect band(0, y, WindowSize.width(), qFloor(rowHeight));
        const int red = countPixels(image, band, reddish);
        if (emptyRows.contains(row))
            QVERIFY2(red == 0, qPrintable(QString("row %1: %2 red pixels").arg(row).arg(red)));
        else
            QVERIFY2(red > 20, qPrintable(QString("row %1: %2 red pixels").arg(row).arg(red)));
    }
    const int bottom = qCeil(top + lines * rowHeight - scrolled);
    // Nothing may be drawn below the last row. While more text follows below the window, the band
    // lies outside the image and counts as 0.
    QCOMPARE(countPixels(image, QRect(0, bottom, WindowSize.width(), WindowSize.height()), reddish),
             0);
    // The band stops one pixel short of the padding's edge, to allow for a letter whose smoothed
    // edge reaches over it.
    QCOMPARE(countPixels(image, QRect(0, 0, left - 1, WindowSize.height()), reddish), 0);
    // Only at the top: once the text is scrolled, the row above the first one checked runs through
    // this strip.
    if (scrolledRows == 0)
        QCOMPARE(countPixels(image, QRect(0, 0, WindowSize.width(), top - 1), reddish), 0);
}

void TestScriptTextEdit::drawsTheSelection_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("focused") << true << false << true;
    QTest::newRow("unfocused, persistent") << false << true << true;
    // Without the focus the selection is drawn only if it is meant to persist.
    QTest::newRow("unfocused") << false << false << false;
}

void TestScriptTextEdit::drawsTheSelection()
{
    QFETCH(bool, focused);
    QFETCH(bool, persistent);
    QFETCH(bool, drawn);
    auto* other = new QQuickItem(m_window->contentItem());
    m_edit->setProperty("color", QColor(Qt::black));
    m_edit->setProperty("selectionColor", QColor(Qt::green));
    m_edit->setProperty("persistentSelection", persistent);
    // The first row has nine characters and a break, so the second starts at 10, and position 12
    // is after its second letter.
    m_edit->setText(QStringLiteral("MMMM MMMM\nMMMM\nMMMM"));
    // The first row's text and its line break, and part of the second row.
    m_edit->select(0, 12);
    if (!focused)
        other->forceActiveFocus();
    QCOMPARE(m_edit->hasActiveFocus(), focused);

    const QImage image = grab();
    const qreal rowHeight = m_edit->rowHeight();
    const QRect firstRow(0, 0, WindowSize.width(), qFloor(rowHeight));
    // Rounded up so that the band does not include a pixel line shared with the first row.
    const QRect secondRow(0, qCeil(rowHeight), WindowSize.width(), qFloor(rowHeight));
    const QRect thirdRow(0, qCeil(2 * rowHeight), WindowSize.width(), qFloor(rowHeight));
    // Compared with the flag, so one line serves both cases: more than 100 green pixels when it
    // must be drawn, no more than that when it must not.
    QCOMPARE(countPixels(image, firstRow, greenish) > 100, drawn);
    QCOMPARE(countPixels(image, secondRow, greenish) > 20, drawn);
    QCOMPARE(countPixels(image, thirdRow, greenish), 0);
    // Only the selected part of the second row.
    const int selectedEnd = qCeil(m_edit->positionToRectangle(12).x()) + 1;
    QCOMPARE(countPixels(image, secondRow.adjusted(selectedEnd, 0, 0, 0), greenish), 0);
}

void TestScriptTextEdit::drawsTheCursor_data()
{
    QTest::addColumn<int>("scrolledRows");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("top") << 0 << false;
    QTest::newRow("scrolled down") << 45 << false;
    QTest::newRow("read-only") << 0 << true;
}

void TestScriptTextEdit::drawsTheCursor()
{
    QFETCH(int, scrolledRows);
    QFETCH(bool, readOnly);
    m_edit->setLeftPadding(10);
    m_edit->setProperty("color", QColor(Qt::red));
    // Blanks only: any red is the cursor.
    m_edit->setText(QString(100, QLatin1Char('\n')));
    const qreal rowHeight = m_edit->rowHeight();
    const qreal scrolled = scrolledRows * rowHeight;
    m_edit->setHeight(m_edit->implicitHeight());
    m_edit->setY(-scrolled);
    m_edit->setViewport(QRectF(0, scrolled, WindowSize.width(), WindowSize.height()));
    // The text is nothing but breaks, so position n is the start of row n. This is the third row
    // in view, whether scrolled or not.
    m_edit->setCursorPosition(scrolledRows + 2);
    m_edit->setReadOnly(readOnly);
    // A key shows the cursor, whatever its blink was doing.
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    QTest::keyClick(m_window.get(), Qt::Key_Space);

    const QImage image = grab();
    // The cursor's rectangle is in the item's coordinates; taking off the scrolled height gives
    // its place in the image.
    const QRectF cursor = m_edit->cursorRectangle().translated(0, -scrolled);
    const QRect around = cursor.toAlignedRect().adjusted(-1, 0, 1, 0);
    const int red = countPixels(image, around, reddish);
    // All red in the image is right around the cursor, so none is left behind in another place.
    QCOMPARE(countPixels(image, image.rect(), reddish), red);
    if (readOnly)
        QCOMPARE(red, 0);
    else
        QVERIFY2(red >= rowHeight / 2, qPrintable(QString::number(red)));
}

QTEST_MAIN(TestScriptTextEdit)
#include "tst_scripttextedit.moc"

// The script editor's QML gives the item the editable-text role. Screen
// readers then read its text, lines, caret and selection through the
// toolkit's interface for that role, which works through these properties.
void TestScriptTextEdit::screenReadersReadTheText()
{
    // Registered at run time, so that the small component below can import the type by name.
    qmlRegisterType<ScriptTextEdit>("Scripts", 1, 0, "ScriptTextEdit");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Scripts 1.0\n"
                      "ScriptTextEdit { Accessible.role: Accessible.EditableText }",
                      QUrl());
    // The made item is owned here, not by the window: a parent item set later only places it. It
    // is declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> made(component.create());
    auto* edit = qobject_cast<ScriptTextEdit*>(made.get());
    QVERIFY2(edit, qPrintable(component.errorString()));
    edit->setParentItem(m_window->contentItem());
    edit->setSize(WindowSize);
    edit->setText(QStringLiteral("print('hi')\nsecond line"));
    // Takes the keys from the item made in init(), which is still in the window.
    edit->forceActiveFocus();

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text);
    // Two lines of 11 characters with one break between them make 23.
    QCOMPARE(text->characterCount(), 23);
    QCOMPARE(text->text(0, 23), edit->text());
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("second line"));
    // Offset 14 is in the second line, which starts at 12. The end is exclusive and, for the last
    // line, equals the length.
    QCOMPARE(std::pair(start, end), std::pair(12, 23));

    QTest::keyClick(m_window.get(), Qt::Key_Right);
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(text->cursorPosition(), 3);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    // Right goes to 1, and the two shifted keys take the cursor to 3 while the anchor stays.
    QCOMPARE(std::pair(start, end), std::pair(1, 3));

    // The other direction: a screen reader moves the caret, and the item must follow and drop its
    // selection.
    text->setCursorPosition(14);
    QCOMPARE(edit->cursorPosition(), 14);
    QCOMPARE(text->selectionCount(), 0);
}
