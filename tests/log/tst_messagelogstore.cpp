#include "log/MessageLogStore.h"

#include <QGuiApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

// The log's shown text: its content, its bound and the dropped-lines notice,
// text arriving in a burst shown in one piece, and all output kept for saving.
class TestMessageLogStore : public QObject
{
    Q_OBJECT

private slots:
    void shownTextIsExactlyWhatArrived();
    void burstIsShownInOnePiece();
    void progressLineFollowsWaitingOutput();
    void boundKeepsTheNewestLines_data();
    void boundKeepsTheNewestLines();
    void clearEmptiesTheViewButNotTheRecord();
    void saveWritesAllOutputSinceStart();
    void saveToAnUnwritablePathSaysWhy();

private:
    static QString lines(int from, int to);
};

QString TestMessageLogStore::lines(int from, int to)
{
    QString text;
    for (int i = from; i < to; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

void TestMessageLogStore::shownTextIsExactlyWhatArrived()
{
    QTextDocument doc;
    MessageLogStore store;
    store.setTextDocument(&doc);
    store.appendLater(QStringLiteral("tick"));
    store.appendLater(QStringLiteral(" tock\n"));
    store.append(QStringLiteral("Sending...\n"));
    store.appendLater(QString::fromLatin1("\xe9\xff done"));
    QTRY_COMPARE_WITH_TIMEOUT(doc.toPlainText(),
                              QString::fromLatin1("tick tock\nSending...\n\xe9\xff done"), 10000);
    QCOMPARE(store.droppedLines(), 0);
}

void TestMessageLogStore::burstIsShownInOnePiece()
{
    QTextDocument doc;
    MessageLogStore store;
    store.setTextDocument(&doc);
    // A document reports its changes only once it is laid out, as a view does.
    doc.documentLayout();
    QSignalSpy changes(&doc, &QTextDocument::contentsChange);
    QSignalSpy appended(&store, &MessageLogStore::appended);

    const QString burst = lines(0, 500);
    for (int i = 0; i < 500; ++i)
        store.appendLater(QStringLiteral("line %1\n").arg(i));
    QCOMPARE(doc.toPlainText(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(appended.count(), 1, 10000);
    QCoreApplication::processEvents();

    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(2).toInt(), burst.size());
    QCOMPARE(appended.count(), 1);
    QCOMPARE(doc.toPlainText(), burst);
}

// A progress line of the window's own comes after the unit output that
// arrived before it, even when that output is still waiting to be shown.
void TestMessageLogStore::progressLineFollowsWaitingOutput()
{
    QTextDocument doc;
    MessageLogStore store;
    store.setTextDocument(&doc);
    store.appendLater(QStringLiteral("from the unit\n"));
    store.append(QStringLiteral("Send complete!\n"));
    QCOMPARE(doc.toPlainText(), QStringLiteral("from the unit\nSend complete!\n"));
    QCoreApplication::processEvents();
    QCOMPARE(doc.toPlainText(), QStringLiteral("from the unit\nSend complete!\n"));
}

void TestMessageLogStore::boundKeepsTheNewestLines_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("cut");

    // Within the bound and its slack nothing is cut.
    QTest::newRow("under the bound") << 100 << 100 << 1 << false;
    QTest::newRow("within the slack") << 100 << 110 << 1 << false;
    QTest::newRow("one line at a time") << 100 << 1000 << 1 << true;
    QTest::newRow("uneven chunks") << 100 << 1000 << 37 << true;
    QTest::newRow("one big burst") << 100 << 5000 << 5000 << true;
}

void TestMessageLogStore::boundKeepsTheNewestLines()
{
    QFETCH(int, maxLines);
    QFETCH(int, sent);
    QFETCH(int, chunk);
    QFETCH(bool, cut);

    QTextDocument doc;
    MessageLogStore store;
    store.setMaxLines(maxLines);
    store.setTextDocument(&doc);
    for (int i = 0; i < sent; i += chunk)
        store.append(lines(i, qMin(sent, i + chunk)));

    const QString shown = doc.toPlainText();
    const int dropped = int(store.droppedLines());
    if (!cut) {
        QCOMPARE(dropped, 0);
        QCOMPARE(shown, lines(0, sent));
        return;
    }
    // One notice line saying how many went, then every later line in order;
    // at least the newest maxLines, at most the slack more.
    QVERIFY(dropped > 0);
    const int kept = sent - dropped;
    QVERIFY2(kept >= maxLines && kept <= maxLines + maxLines / 10, qPrintable(QString::number(kept)));
    const QString notice = MessageLogStore::droppedNotice(dropped);
    QVERIFY(notice.contains(QString::number(dropped)));
    QCOMPARE(shown, notice + QLatin1Char('\n') + lines(dropped, sent));
    if (chunk == sent)
        QCOMPARE(kept, maxLines);
}

void TestMessageLogStore::clearEmptiesTheViewButNotTheRecord()
{
    QTemporaryDir dir;
    QTextDocument doc;
    MessageLogStore store;
    store.setMaxLines(10);
    store.setTextDocument(&doc);
    store.append(lines(0, 50));
    QVERIFY(store.droppedLines() > 0);
    store.appendLater(QStringLiteral("waiting\n"));

    store.clear();
    QCOMPARE(doc.toPlainText(), QString());
    QCOMPARE(store.droppedLines(), 0);
    store.append(QStringLiteral("after\n"));
    QCOMPARE(doc.toPlainText(), QStringLiteral("after\n"));

    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QCOMPARE(store.saveAll(path), QString());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), lines(0, 50) + "waiting\nafter\n");
}

void TestMessageLogStore::saveWritesAllOutputSinceStart()
{
    QTemporaryDir dir;
    QTextDocument doc;
    MessageLogStore store;
    store.setMaxLines(100);
    store.setTextDocument(&doc);
    const QString all = lines(0, 20000) + QString::fromLatin1("last \xe9");
    store.append(lines(0, 20000));
    store.appendLater(QString::fromLatin1("last \xe9"));
    QVERIFY(store.droppedLines() > 0);

    // A file URL, as the save dialog gives it, and a plain path.
    const QString path = dir.filePath(QStringLiteral("all.txt"));
    QCOMPARE(store.saveAll(QUrl::fromLocalFile(path).toString()), QString());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), all);
    QVERIFY(doc.toPlainText().endsWith(QString::fromLatin1("last \xe9")));
}

void TestMessageLogStore::saveToAnUnwritablePathSaysWhy()
{
    QTemporaryDir dir;
    MessageLogStore store;
    store.append(QStringLiteral("x\n"));
    const QString error = store.saveAll(dir.filePath(QStringLiteral("no/such/folder/log.txt")));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestMessageLogStore)
#include "tst_messagelogstore.moc"
