#include "log/MessageLogStore.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#include <QGuiApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <thread>

// The log's shown text: its content, its bound and the dropped-lines notice,
// text arriving in a burst shown in one piece, the link's output taken from its
// own thread, and all output kept for saving.
class TestMessageLogStore : public QObject
{
    Q_OBJECT

private slots:
    void shownTextIsExactlyWhatArrived();
    void burstIsShownInOnePiece();
    void progressLineFollowsWaitingOutput();
    void boundKeepsTheNewestLines_data();
    void boundKeepsTheNewestLines();
    void burstPastTheBoundReplacesTheShownText_data();
    void burstPastTheBoundReplacesTheShownText();
    void linkOutputIsShownOnceInOnePiece();
    void storeMayGoWhileTheLinkDelivers();
    void clearEmptiesTheViewButNotTheRecord();
    void saveWritesAllOutputSinceStart();
    void saveToAnUnwritablePathSaysWhy();

private:
    static QString lines(int from, int to);
};

// A link to one simulated unit, receiving through its callback as the window's.
class UnitLink
{
public:
    UnitLink()
    {
        m_unit = m_setup.addUnit(m_setup.addPair("Log unit"), 5, "Log");
        m_link.scanPorts(nullptr, nullptr);
        m_link.selectPort(0);
        m_link.setCallbackMode(true);
        // Counted on the link's thread, as the messages come.
        QObject::connect(&m_link, &QtRtMIDI::textMessageReceived, [this] { ++m_delivered; });
    }
    ~UnitLink() { m_link.closePort(); }
    QtRtMIDI* link() { return &m_link; }
    SimulatedUnit& unit() { return *m_unit; }
    // Waits for `count` messages without turning the main thread's event loop.
    bool waitDelivered(int count)
    {
        for (int i = 0; i < 20000 && m_delivered.load() < count; ++i)
            QThread::msleep(1);
        return m_delivered.load() == count;
    }

private:
    SimulatedSetup m_setup;
    std::shared_ptr<SimulatedUnit> m_unit;
    QtRtMIDI m_link;
    std::atomic<int> m_delivered{0};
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

// More lines at once than the bound: only the newest go in, after the notice,
// and every line before them counts as dropped, a shown line that the burst
// completes included.
void TestMessageLogStore::burstPastTheBoundReplacesTheShownText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("burst");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("dropped");

    QTest::newRow("empty log") << "" << "a\nb\nc\nd\ne\n" << "c\nd\ne\n" << 2;
    QTest::newRow("after whole lines") << "x\ny\n" << "a\nb\nc\nd\n" << "b\nc\nd\n" << 3;
    QTest::newRow("completing a shown line") << "x\nha" << "lf\nb\nc\nd\n" << "b\nc\nd\n" << 2;
    QTest::newRow("ending in a partial line") << "x\n" << "a\nb\nc\nd" << "b\nc\nd" << 2;
}

void TestMessageLogStore::burstPastTheBoundReplacesTheShownText()
{
    QFETCH(QString, before);
    QFETCH(QString, burst);
    QFETCH(QString, shown);
    QFETCH(int, dropped);

    QTemporaryDir dir;
    QTextDocument doc;
    MessageLogStore store;
    store.setMaxLines(3);
    store.setTextDocument(&doc);
    store.append(before);
    store.append(burst);
    QCOMPARE(int(store.droppedLines()), dropped);
    QCOMPARE(doc.toPlainText(), MessageLogStore::droppedNotice(dropped) + QLatin1Char('\n') + shown);

    // A later burst counts on from there.
    store.append(QStringLiteral("1\n2\n3\n4\n"));
    const int more = dropped + int(shown.count(QLatin1Char('\n'))) + 1;
    QCOMPARE(int(store.droppedLines()), more);
    QCOMPARE(doc.toPlainText(), MessageLogStore::droppedNotice(more) + QStringLiteral("\n2\n3\n4\n"));

    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QCOMPARE(store.saveAll(path), QString());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), before + burst + QStringLiteral("1\n2\n3\n4\n"));
}

// What the link delivers while the main thread is busy is shown in one change,
// each message once and in order.
void TestMessageLogStore::linkOutputIsShownOnceInOnePiece()
{
    UnitLink unit;
    QTextDocument doc;
    doc.documentLayout();
    MessageLogStore store;
    store.setMaxLines(100000);
    store.setTextDocument(&doc);
    store.setLink(unit.link());
    QSignalSpy changes(&doc, &QTextDocument::contentsChange);

    const int count = 3000;
    for (int i = 0; i < count; ++i)
        unit.unit().sendText("line " + std::to_string(i) + "\n");
    QVERIFY(unit.waitDelivered(count));
    QTRY_COMPARE_WITH_TIMEOUT(doc.toPlainText(), lines(0, count), 10000);
    QCOMPARE(changes.count(), 1);

    // Later output comes in a later change.
    unit.unit().sendText("after\n");
    QTRY_COMPARE_WITH_TIMEOUT(doc.toPlainText(), lines(0, count) + "after\n", 10000);
    QCOMPARE(changes.count(), 2);
}

// The window may close while the unit still prints: messages in flight on the
// link's thread must not reach the store that is gone.
void TestMessageLogStore::storeMayGoWhileTheLinkDelivers()
{
    UnitLink unit;
    QTextDocument doc;
    auto store = std::make_unique<MessageLogStore>();
    store->setTextDocument(&doc);
    store->setLink(unit.link());
    const int count = 20000;
    std::thread feeder([&] {
        for (int i = 0; i < count; ++i)
            unit.unit().sendText("line " + std::to_string(i) + "\n");
    });
    QTRY_VERIFY_WITH_TIMEOUT(!doc.isEmpty(), 10000);
    store.reset();
    feeder.join();
    QVERIFY(unit.waitDelivered(count));
    QCoreApplication::processEvents();

    // The link still serves a new store.
    MessageLogStore next;
    QTextDocument nextDoc;
    next.setTextDocument(&nextDoc);
    next.setLink(unit.link());
    unit.unit().sendText("still here\n");
    QTRY_COMPARE_WITH_TIMEOUT(nextDoc.toPlainText(), QStringLiteral("still here\n"), 10000);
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
