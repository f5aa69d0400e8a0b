// The editor's line tools on a real text document: what each does to the
// text and the selection, and that one undo takes it back.
#include "scripts/ScriptTextTools.h"

#include <QTest>
#include <QTextDocument>

namespace {

using Selection = ScriptTextTools::Selection;

// Texts carry their selection: "|" a cursor, "[" and "]" a selection.
struct Marked {
    QString text;
    Selection selection;
};

// A "|" is looked for first and gives a start equal to the end. Otherwise the "[" comes out before
// the "]" is looked up, so both offsets count in the bare text: "a[bc]d" becomes "abcd" with {1,
// 3}. A marked text must carry one "|" or one pair, and no other such character.
Marked parse(QString marked)
{
    Marked result;
    const int cursor = marked.indexOf(QLatin1Char('|'));
    if (cursor >= 0) {
        marked.remove(cursor, 1);
        result.selection = {cursor, cursor};
    } else {
        const int open = marked.indexOf(QLatin1Char('['));
        marked.remove(open, 1);
        const int close = marked.indexOf(QLatin1Char(']'));
        marked.remove(close, 1);
        result.selection = {open, close};
    }
    result.text = marked;
    return result;
}

QString mark(const QString& text, Selection selection)
{
    QString result = text;
    if (selection.start == selection.end)
        return result.insert(selection.start, QLatin1Char('|'));
    // The end goes in first: inserting at the start would shift the end by one.
    result.insert(selection.end, QLatin1Char(']'));
    return result.insert(selection.start, QLatin1Char('['));
}

} // namespace

class TestTextTools : public QObject {
    Q_OBJECT

private slots:
    void lineTools_data();
    void lineTools();
    void find_data();
    void find();
    void lineStartIsClamped();
    void sentLengthAndUnsendable_data();
    void sentLengthAndUnsendable();
};

void TestTextTools::lineTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("return keeps indentation") << "newLine" << "    x = 1|" << "    x = 1\n    |";
    QTest::newRow("return after colon indents") << "newLine" << "  if x:|" << "  if x:\n      |";
    QTest::newRow("return after colon and spaces") << "newLine" << "def f():  |" << "def f():  \n    |";
    QTest::newRow("return mid-line") << "newLine" << "    ab|cd" << "    ab\n    |cd";
    // Just the indentation left of the cursor is copied. The two spaces right of it move down with
    // the x, which so keeps its column 4.
    QTest::newRow("return inside indentation") << "newLine" << "  |  x" << "  \n  |  x";
    QTest::newRow("return replaces selection") << "newLine" << "  a[bc]d" << "  a\n  |d";
    QTest::newRow("return colon later on line") << "newLine" << "x|  # a:" << "x\n|  # a:";
    QTest::newRow("return keeps tabs") << "newLine" << "\tx|" << "\tx\n\t|";

    // Lines touched in part are indented whole, and the selection grows to whole lines.
    QTest::newRow("indent lines") << "indent" << "a\nb[b\nc]c\nd" << "a\n[    bb\n    cc]\nd";
    QTest::newRow("indent leaves line after end at col 0") << "indent" << "[a\nb\n]c"
                                                           << "[    a\n    b]\nc";
    QTest::newRow("indent one line selection") << "indent" << "x[y]z" << "[    xyz]";
    QTest::newRow("indent blank lines too") << "indent" << "[a\n\nb]" << "[    a\n    \n    b]";

    // Up to four spaces go from each line: six leave two, two leave none, and a line without any
    // stays.
    QTest::newRow("dedent lines") << "dedent" << "[      a\n  b\nc]" << "[  a\nb\nc]";
    QTest::newRow("dedent a tab") << "dedent" << "[\t\ta]" << "[\ta]";
    QTest::newRow("dedent cursor line") << "dedent" << "x\n      a|b" << "x\n  a|b";
    // All four spaces go though the cursor has only two before it, so it stops at the line start
    // instead of moving back by four.
    QTest::newRow("dedent cursor in indentation") << "dedent" << "  |  a" << "|a";
    QTest::newRow("dedent nothing to take") << "dedent" << "[a\nb]" << "[a\nb]";

    // The marks line up at the smallest indentation among lines with text, here two, so the first
    // line keeps its other two spaces behind "# ". The empty line neither counts nor gets a mark.
    QTest::newRow("comment lines at common indent")
        << "comment" << "[    a\n  b\n\n      c]" << "[  #   a\n  # b\n\n  #     c]";
    // Takes the "#" and at most one space after it: "#b" has none to give, and "#  c" keeps its
    // second.
    QTest::newRow("uncomment lines") << "comment" << "[  # a\n#b\n\n  #  c]" << "[  a\nb\n\n   c]";
    // One line without a mark is enough to comment them all, so a line already marked gets a
    // second mark.
    QTest::newRow("mixed lines get commented") << "comment" << "[# a\nb]" << "[# # a\n# b]";
    QTest::newRow("comment cursor line") << "comment" << "x\n  a|b" << "x\n  # a|b";
    QTest::newRow("uncomment cursor line") << "comment" << "  # a|b" << "  a|b";
    QTest::newRow("uncomment cursor in mark") << "comment" << "  #| a" << "  |a";
    QTest::newRow("comment blank line does nothing") << "comment" << "a\n  |\nb" << "a\n  |\nb";
}

void TestTextTools::lineTools()
{
    QFETCH(QString, tool);
    QFETCH(QString, before);
    QFETCH(QString, after);

    const Marked input = parse(before);
    QTextDocument doc(input.text);
    Selection result;
    if (tool == "newLine") {
        const int cursor = ScriptTextTools::newLine(doc, input.selection);
        // newLine() gives back a bare cursor offset, which becomes an empty selection so that
        // mark() writes a "|".
        result = {cursor, cursor};
    } else if (tool == "indent") {
        result = ScriptTextTools::indentLines(doc, input.selection);
    } else if (tool == "dedent") {
        result = ScriptTextTools::dedentLines(doc, input.selection);
    } else {
        result = ScriptTextTools::toggleComment(doc, input.selection);
    }
    QCOMPARE(mark(doc.toPlainText(), result), after);

    // One undo step takes the whole change back.
    if (doc.toPlainText() != input.text) {
        // Skipped where the tool left the text alone, as in "dedent nothing to take", since there
        // is no change to undo. Only the text is compared here, not the selection.
        doc.undo();
        QCOMPARE(doc.toPlainText(), input.text);
    }
}

void TestTextTools::find_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<QString>("after");

    // Case does not matter, and the match must not start before the cursor: the first "abc" begins
    // ahead of offset 2 and is passed over.
    QTest::newRow("next from cursor") << "ab|c abc abc" << "ABC" << false << "abc [abc] abc";
    QTest::newRow("next after selection") << "abc [abc] abc" << "abc" << false << "abc abc [abc]";
    QTest::newRow("next wraps to start") << "abc abc [abc]" << "abc" << false << "[abc] abc abc";
    QTest::newRow("previous before selection") << "abc abc [abc]" << "abc" << true << "abc [abc] abc";
    QTest::newRow("previous wraps to end") << "[abc] abc abc" << "abc" << true << "abc abc [abc]";
    QTest::newRow("across lines") << "|x\ny\nfind me" << "me" << false << "x\ny\nfind [me]";
}

void TestTextTools::find()
{
    QFETCH(QString, before);
    QFETCH(QString, what);
    QFETCH(bool, backward);
    QFETCH(QString, after);

    const Marked input = parse(before);
    QTextDocument doc(input.text);
    const Selection found = ScriptTextTools::find(doc, what, input.selection, backward);
    QCOMPARE(mark(doc.toPlainText(), found), after);

    // A text not found and an empty one both give {-1, -1}. The parentheses keep the comma in the
    // braces from splitting the macro's arguments.
    QCOMPARE(ScriptTextTools::find(doc, "zzz", input.selection, backward), (Selection{-1, -1}));
    QCOMPARE(ScriptTextTools::find(doc, "", input.selection, backward), (Selection{-1, -1}));
}

void TestTextTools::lineStartIsClamped()
{
    QTextDocument doc("one\ntwo\nthree");
    QCOMPARE(ScriptTextTools::lineStart(doc, 1), 0);
    QCOMPARE(ScriptTextTools::lineStart(doc, 3), 8);
    QCOMPARE(ScriptTextTools::lineStart(doc, 99), 8);
    QCOMPARE(ScriptTextTools::lineStart(doc, 0), 0);
    QCOMPARE(ScriptTextTools::lineStart(doc, -5), 0);
}

void TestTextTools::sentLengthAndUnsendable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("count");

    QTest::newRow("plain") << "x = 1\n" << 6 << "" << 0 << 0;
    QTest::newRow("latin-1 sends as is") << QString::fromUtf8("caf\xc3\xa9") << 4 << "" << 0 << 0;
    // The arrow and the dash both lie beyond Latin-1, so the count is 2, while character and line
    // tell of the first.
    QTest::newRow("arrow on line 2")
        << QString::fromUtf8("a\nb \xe2\x86\x92 c \xe2\x80\x94") << 9
        << QString::fromUtf8("\xe2\x86\x92") << 2 << 2;
    // Each half of a pair goes out as a "?" of its own.
    QTest::newRow("emoji") << QString::fromUtf8("\n\n\xf0\x9f\x8e\xb9") << 4
                           << QString::fromUtf8("\xf0\x9f\x8e\xb9") << 3 << 1;
}

void TestTextTools::sentLengthAndUnsendable()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, character);
    QFETCH(int, line);
    QFETCH(int, count);

    QCOMPARE(ScriptTextTools::sentLength(text), length);
    const QVariantMap first = ScriptTextTools::firstUnsendable(text);
    QCOMPARE(first.value("character").toString(), character);
    QCOMPARE(first.value("line").toInt(), line);
    QCOMPARE(first.value("count").toInt(), count);
}

QTEST_MAIN(TestTextTools)
#include "tst_texttools.moc"
