// Colouring of whole comment lines, on a plain text document and from QML.
#include "app/AppStartup.h"
#include "scripts/TSRSyntaxHighlighter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

const QColor CommentColour(255, 255, 128);

// The formats the highlighter put on one line: start, length, foreground.
QString describe(const QTextBlock& block)
{
    QStringList parts;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        parts.append(QString("%1+%2 %3 (%4 properties)")
                         .arg(range.start)
                         .arg(range.length)
                         .arg(range.format.foreground().color().name(QColor::HexArgb))
                         .arg(range.format.properties().size()));
    }
    return parts.join("; ");
}

// The one result accepted for a comment line: a single range from column 0 over the full length,
// indentation included, with nothing set but the foreground. HexArgb puts alpha first, so opaque
// (255, 255, 128) reads #ffffff80. For "# last" this gives "0+6 #ffffff80 (1 properties)".
QString whole(const QString& line)
{
    return QString("0+%1 #ffffff80 (1 properties)").arg(line.size());
}

} // namespace

class TestHighlighter : public QObject {
    Q_OBJECT

private slots:
    void colouring_data();
    void colouring();
    void editingRehighlightsOnlyThatLine();
    void attachesToQmlTextArea_data();
    void attachesToQmlTextArea();
};

// The rule under test is that a line is coloured when its first character other than a space or
// tab is '#'. A '#' after code or inside a string leaves the line plain.
void TestHighlighter::colouring_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("coloured");
    QTest::newRow("comment") << "# flash the LED" << true;
    QTest::newRow("indented by spaces and tabs") << "  \t  # inside a function" << true;
    QTest::newRow("lone hash") << "#" << true;
    QTest::newRow("hash after hash") << "## header ##" << true;
    QTest::newRow("code with trailing comment") << "count = 0   # reset" << false;
    QTest::newRow("hash in a string") << "print(\"# not a comment\")" << false;
    QTest::newRow("empty line") << "" << false;
    QTest::newRow("blanks only") << " \t  " << false;
    QTest::newRow("code") << "from tessaro import *" << false;
}

void TestHighlighter::colouring()
{
    QFETCH(QString, line);
    QFETCH(bool, coloured);
    QTextDocument document;
    TSRSyntaxHighlighter highlighter;
    // The tested line sits between two code lines, so colour spilling over to a neighbour would
    // show. The closing comment line gives the test something to wait for even when the tested
    // line is expected to stay plain.
    document.setPlainText("x = 1\n" + line + "\ny = 2\n# last");
    highlighter.setDocument(&document);

    // The first pass over a newly attached document runs from the event loop.
    QTRY_COMPARE(describe(document.findBlockByNumber(3)), whole("# last"));
    QCOMPARE(describe(document.findBlockByNumber(1)), coloured ? whole(line) : QString());
    QCOMPARE(describe(document.findBlockByNumber(0)), QString());
    QCOMPARE(describe(document.findBlockByNumber(2)), QString());
}

void TestHighlighter::editingRehighlightsOnlyThatLine()
{
    const QStringList lines{"# first", "# second", "    # third"};
    QTextDocument document(lines.join('\n'));
    // A document reports edits only once something lays it out, as a text area does.
    document.documentLayout();
    TSRSyntaxHighlighter highlighter;
    highlighter.setDocument(&document);
    // The first pass has to finish before the edit. Otherwise it could run later and hide an edit
    // that triggered no highlighting itself.
    QTRY_COMPARE(describe(document.findBlockByNumber(1)), whole("# second"));

    // Deleting the '#' turns the comment into code.
    QTextCursor cursor(document.findBlockByNumber(1));
    // The cursor stands at the start of the block, so this removes the '#' and stays there, ready
    // for the insertion below. The checks after both edits don't wait, because highlighting has to
    // follow an edit immediately.
    cursor.deleteChar();
    QCOMPARE(document.findBlockByNumber(1).text(), QString(" second"));
    QCOMPARE(describe(document.findBlockByNumber(1)), QString());
    QCOMPARE(describe(document.findBlockByNumber(0)), whole(lines.at(0)));
    QCOMPARE(describe(document.findBlockByNumber(2)), whole(lines.at(2)));

    // And typing one in front of code makes it a comment again.
    cursor.insertText("#");
    QCOMPARE(describe(document.findBlockByNumber(1)), whole("# second"));
}

void TestHighlighter::attachesToQmlTextArea_data()
{
    // Each row is a line of QML placed inside the highlighter object: one calls a method once the
    // component is complete, the other binds a property.
    QTest::addColumn<QString>("attach");
    QTest::newRow("called on completion")
        << "Component.onCompleted: setDocumentFromQML(editor.textDocument)";
    QTest::newRow("bound") << "textDocument: editor.textDocument";
}

void TestHighlighter::attachesToQmlTextArea()
{
    QFETCH(QString, attach);
    // The QML import below resolves only if the types are registered before the component is
    // compiled.
    AppStartup::registerTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // In the raw string, \n reaches QML as an escape and becomes the line break there, which makes
    // "# note" block 1.
    component.setData(QString(R"(
        import QtQuick
        import TSRSyntaxHighlighter 1.0
        TextEdit {
            id: editor
            text: "a = 1\n# note"
            property var highlighter: TSRSyntaxHighlighter {
                %1
            }
        })")
                          .arg(attach)
                          .toUtf8(),
                      QUrl());
    // The caller owns the created object. Being declared after the engine, it is destroyed before
    // it.
    std::unique_ptr<QObject> editor(component.create());
    QVERIFY2(editor, qPrintable(component.errorString()));

    // QML hands out a wrapper around the real QTextDocument. Formats are read from the inner
    // document, and the highlighter has to report both objects.
    auto* wrapper = editor->property("textDocument").value<QQuickTextDocument*>();
    QVERIFY(wrapper);
    QTextDocument* document = wrapper->textDocument();
    QTRY_COMPARE(describe(document->findBlockByNumber(1)), whole("# note"));
    QCOMPARE(describe(document->findBlockByNumber(0)), QString());
    auto* highlighter = editor->property("highlighter").value<TSRSyntaxHighlighter*>();
    QVERIFY(highlighter);
    QCOMPARE(highlighter->textDocument(), wrapper);
    QCOMPARE(highlighter->document(), document);
}

QTEST_MAIN(TestHighlighter)
#include "tst_highlighter.moc"
