// Line references in the message log: which positions are links, to which line.
#include "scripts/LogLineLinks.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// Each row of lineAt() asks for one character position in a log and expects the line number of the
// reference covering it, or -1. The other test checks that the same references are marked in the
// block formats.
class TestLogLineLinks : public QObject {
    Q_OBJECT

private slots:
    void lineAt_data();
    void lineAt();
    void referencesAreUnderlined();
};

void TestLogLineLinks::lineAt_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("line");

    const QString traceback = "Sending...\nTraceback (most recent call last):\n"
                              "  File \"<stdin>\", line 125, in <module>\nNameError: name 'x'\n";
    QTest::newRow("start of reference") << traceback << "line 125" << 125;
    // This position is in the middle of "125", yet the answer is the whole number, not 25.
    QTest::newRow("inside the number") << traceback << "25," << 125;
    // The end is exclusive: the comma right after the last digit is no longer part of the link.
    QTest::newRow("just after it") << traceback << ", in <module>" << -1;
    QTest::newRow("other text") << traceback << "NameError" << -1;
    QTest::newRow("capitalised") << "Error on Line 7\n" << "Line" << 7;
    QTest::newRow("two on a line, second") << "line 3 and line 40\n" << "line 40" << 40;
    QTest::newRow("word ending in line") << "baseline 5\n" << "line 5" << -1;
    QTest::newRow("no number") << "line x\n" << "line" << -1;
}

void TestLogLineLinks::lineAt()
{
    QFETCH(QString, log);
    QFETCH(QString, at);
    QFETCH(int, line);

    QTextDocument doc(log);
    LogLineLinks links;
    links.setDocument(&doc);
    QCOMPARE(links.lineAt(int(log.indexOf(at))), line);
}

void TestLogLineLinks::referencesAreUnderlined()
{
    QTextDocument doc;
    LogLineLinks links;
    links.setDocument(&doc);
    doc.setPlainText("x\n  File \"<stdin>\", line 12, in f\n");
    // Called directly so that the formats are in place before they are read; no event loop runs
    // here.
    links.rehighlight();
    const QTextBlock block = doc.findBlockByNumber(1);
    const auto formats = block.layout()->formats();
    QCOMPARE(formats.size(), 1);
    QCOMPARE(formats.first().start, int(block.text().indexOf("line 12")));
    QCOMPARE(formats.first().length, 7);
    QVERIFY(formats.first().format.fontUnderline());
    QVERIFY(doc.firstBlock().layout()->formats().isEmpty());
}

QTEST_MAIN(TestLogLineLinks)
#include "tst_loglinks.moc"
