// The simulated unit seen through the device link and the virtual bus.
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedScriptRunner.h"
#include "simulator/SimulatedSetup.h"
#include "simulator/SimulatedUnit.h"
#include "transfer/SettingsT.h"

#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

#include <memory>

using Bytes = std::vector<uint8_t>;

namespace
{

// Starts each message with the four bytes they all share, so the first byte of the tail is message
// byte 4. The closing F7 is up to the caller, which lets a test expect an unterminated message.
Bytes frameOf(std::initializer_list<uint8_t> tail)
{
    Bytes m{0xF0, 0x00, 0x01, 0x5B};
    for (uint8_t byte : tail) // a range insert trips a false GCC 12 bounds warning
        m.push_back(byte);
    return m;
}

// One link on the first pair, in polling mode, addressing `sysexID`.
struct Rig {
    // Members are built in this order: pair needs setup, and unit needs both.
    SimulatedSetup setup;
    VirtualMidiBus::PortPair pair = setup.addPair("Tessaro TSR Internal");
    std::shared_ptr<SimulatedUnit> unit = setup.addUnit(pair, 5, "Studio A");
    std::unique_ptr<QtRtMIDI> link = std::make_unique<QtRtMIDI>();

    Rig()
    {
        link->scanPorts(nullptr, nullptr);
        link->selectPort(0);
        link->setSysexID(5);
    }
    ~Rig() { link.reset(); }

    // Sends `request` and returns everything the units answered.
    std::vector<Bytes> exchange(Bytes request)
    {
        link->sendMessage(request);
        return drain();
    }
    std::vector<Bytes> drain()
    {
        // Once the bus is idle the answers have arrived, so the first empty read ends the loop and
        // no timeout is needed. An empty result therefore means that no unit answered. This is for
        // polling mode; with callbacks on, the tests use TextLog or getGlobals() instead.
        setup.bus().waitIdle();
        std::vector<Bytes> replies;
        Bytes m;
        while (link->receiveMessage(m))
            replies.push_back(m);
        return replies;
    }
};

Bytes idRequest()
{
    // Carries no unit ID, so each unit on the pair answers it.
    return frameOf({0x03, 0xF7});
}

// Collects text messages on the main thread, as the message log does.
struct TextLog : QObject {
    QStringList lines;
    explicit TextLog(QtRtMIDI& link)
    {
        // With this as the context, the lambda runs in the log's thread and the connection ends
        // with the log. Text sent from another thread waits for the event loop, so tests read
        // lines with QTRY_COMPARE.
        connect(&link, &QtRtMIDI::textMessageReceived, this,
                [this](const QString& text) { lines << text; });
    }
};

} // namespace

class TestSimulatedUnit : public QObject
{
    Q_OBJECT

private slots:
    void answersIdAndName_data();
    void answersIdAndName();
    void severalUnitsShareOnePair();
    void globalsRecordIsFramedAsABlockAndKeepsItsOwnBytes();
    void newSysexIdReaddressesTheUnit();
    void modeChangeRestartsTheUnit();
    void storesAndRunsAScript();
    void sendsTextAtAnyTime();
    void faultsShapeTheReplies_data();
    void faultsShapeTheReplies();
    void silentAndNamelessUnits();
    void bootloaderAnswersOnlyIdRequests();
    void scriptRunnerPrintsLiterals_data();
    void scriptRunnerPrintsLiterals();
};

void TestSimulatedUnit::answersIdAndName_data()
{
    QTest::addColumn<int>("nameForm");
    QTest::addColumn<Bytes>("nameResponse");
    const Bytes name{'S', 't', 'u', 'd', 'i', 'o', ' ', 'A'};
    Bytes normal = frameOf({0x05, 0x22, 0x00});
    normal.insert(normal.end(), name.begin(), name.end());
    Bytes unterminated = normal;
    normal.push_back(0xF7);
    QTest::newRow("normal") << int(SimulatedUnit::Faults::NameForm::Normal) << normal;
    QTest::newRow("no F7") << int(SimulatedUnit::Faults::NameForm::Unterminated) << unterminated;
    QTest::newRow("short") << int(SimulatedUnit::Faults::NameForm::Short) << frameOf({0x05, 0x22});
}

void TestSimulatedUnit::answersIdAndName()
{
    QFETCH(int, nameForm);
    QFETCH(Bytes, nameResponse);
    Rig rig;
    rig.unit->setVersion(1, 2, 3);
    SimulatedUnit::Faults faults;
    faults.nameForm = SimulatedUnit::Faults::NameForm(nameForm);
    rig.unit->setFaults(faults);

    // Version 1.2.3 packs its first two numbers into one byte, 0x12, with 0x03 next, and then
    // comes the unit's ID, 5.
    QCOMPARE(rig.exchange(idRequest()),
             std::vector<Bytes>{frameOf({0x04, 0x1A, 0x12, 0x03, 0x05, 0xF7})});
    QCOMPARE(rig.exchange(frameOf({0x05, 0x21, 0x00, 0xF7})), std::vector<Bytes>{nameResponse});
    // A name request to another unit, and one to ID 3 (byte 4 as in the ID request), go unanswered.
    QVERIFY(rig.exchange(frameOf({0x06, 0x21, 0x00, 0xF7})).empty());
    QVERIFY(rig.exchange(frameOf({0x03, 0x21, 0x00, 0xF7})).empty());
}

void TestSimulatedUnit::severalUnitsShareOnePair()
{
    Rig rig;
    auto second = rig.setup.addUnit(rig.pair, 9, "Studio B", {1, 0, 4});
    const auto replies = rig.exchange(idRequest());
    // Both units answer the one request, in the order they were added. Byte 8 tells them apart,
    // and byte 6 shows the 1.0 of version 1.0.4.
    QCOMPARE(replies.size(), size_t(2));
    QCOMPARE(replies[0][8], uint8_t(5));
    QCOMPARE(replies[1][8], uint8_t(9));
    QCOMPARE(replies[1][6], uint8_t(0x10));
}

void TestSimulatedUnit::globalsRecordIsFramedAsABlockAndKeepsItsOwnBytes()
{
    Rig rig;
    const Bytes record = rig.unit->record();
    QCOMPARE(record.size(), size_t(256));
    QCOMPARE(record[17], uint8_t(5));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.data() + 224)),
             QByteArray("Studio A"));
    int highBitBytes = 0;
    for (unsigned int i = 0; i < 224; ++i) {
        if (i == 16 || i == 17)
            continue;
        QVERIFY2(record[i] != 0, qPrintable(QString("byte %1 is zero").arg(i)));
        highBitBytes += record[i] >= 0x80;
    }
    // Without a byte of 0x80 or more, losing the top bits in the seven-bit encoding would go
    // unseen by the comparisons below.
    QVERIFY(highBitBytes > 0);

    const auto replies = rig.exchange(frameOf({0x05, 0x33, 0x00, 0x00, 0x00, 0xF7}));
    QCOMPARE(replies.size(), size_t(1));
    // 256 bytes encode to 293: the length field is 25 02, the message 310 bytes.
    const Bytes& reply = replies[0];
    // 256 bytes are 2048 bits, or 293 bytes of seven bits. The length 293 is 2 * 128 + 37, sent
    // low byte first as 25 02, and the frame adds 17 more bytes.
    QCOMPARE(reply.size(), size_t(310));
    QCOMPARE(Bytes(reply.begin(), reply.begin() + 11),
             frameOf({0x05, 0x34, 0x00, 0x00, 0x00, 0x25, 0x02}));
    // Ties dataMessage() to what a unit really sends, so that other tests can build expected
    // replies with it.
    QCOMPARE(SimulatedUnit::dataMessage(5, 0, record), reply);

    // Read through the link's own block reply wait.
    rig.link->setCallbackMode(true);
    const SettingsT* got = rig.link->getGlobals();
    QVERIFY(got != nullptr);
    // Compares raw memory, so the layout of SettingsT must match the 256-byte record byte for
    // byte.
    QCOMPARE(
        Bytes(reinterpret_cast<const uint8_t*>(got), reinterpret_cast<const uint8_t*>(got) + 256),
        record);
}

void TestSimulatedUnit::newSysexIdReaddressesTheUnit()
{
    Rig rig;
    Bytes record = rig.unit->record();
    record[17] = 9;
    // Still addressed to 5, the ID the link was set to; the new ID holds once the record is
    // stored. The requests below are framed by hand, so the link need not follow.
    QVERIFY(rig.link->sendSettingsBlock(0, record.data(), 256, false));
    rig.setup.bus().waitIdle();
    QCOMPARE(rig.unit->sysexID(), uint8_t(9));
    QVERIFY(!rig.unit->isRestarting());
    QCOMPARE(rig.unit->record(), record);

    QVERIFY(rig.exchange(frameOf({0x05, 0x21, 0x00, 0xF7})).empty());
    const auto replies = rig.exchange(frameOf({0x09, 0x21, 0x00, 0xF7}));
    QCOMPARE(replies.size(), size_t(1));
    QCOMPARE(replies[0][4], uint8_t(9));
}

void TestSimulatedUnit::modeChangeRestartsTheUnit()
{
    Rig rig;
    rig.unit->setRestartDuration(std::chrono::milliseconds(200));
    Bytes record = rig.unit->record();
    record[16] = 1;
    QVERIFY(rig.link->sendSettingsBlock(0, record.data(), 256, false));
    rig.setup.bus().waitIdle();
    QCOMPARE(rig.unit->operatingMode(), uint8_t(1));
    QVERIFY(rig.unit->isRestarting());
    QVERIFY(rig.exchange(idRequest()).empty());
    QTRY_VERIFY(!rig.unit->isRestarting());
    // One answer, not two: the request made during the restart was dropped, not held back.
    QCOMPARE(rig.exchange(idRequest()).size(), size_t(1));
}

void TestSimulatedUnit::storesAndRunsAScript()
{
    Rig rig;
    TextLog log(*rig.link);
    rig.link->setCallbackMode(true);
    const QByteArray script = "import tessaro\nprint(\"hello\")\n  print('two') # done\nx = 1\n";
    QVERIFY(rig.link->sendSettingsBlock(4, reinterpret_cast<const unsigned char*>(script.data()),
                                        unsigned(script.size()), false));
    // Only the prints give output: the import and the assignment give none, the indentation and
    // the trailing comment are passed over, and each print adds a line feed.
    QTRY_COMPARE(log.lines, QStringList({"hello\n", "two\n"}));
    QCOMPARE(QByteArray::fromStdString(rig.unit->script()), script);
    QCOMPARE(rig.unit->scriptsStored(), 1u);

    // A block whose payload does not match its CRC is not taken.
    Bytes block = SimulatedUnit::dataMessage(5, 4, Bytes{'x'});
    // dataMessage() frames a unit's reply, with 0x34 in byte 5; 0x31 turns it into a block for the
    // unit to store. Byte 17 is the last before the F7, as 'x' encodes to two bytes in a message
    // of 19.
    block[5] = 0x31;
    block[17] ^= 0x01;
    rig.link->sendMessage(block);
    rig.setup.bus().waitIdle();
    QCOMPARE(rig.unit->scriptsStored(), 1u);
}

void TestSimulatedUnit::sendsTextAtAnyTime()
{
    Rig rig;
    TextLog log(*rig.link);
    rig.link->setCallbackMode(true);
    rig.unit->sendText("Ready.");
    rig.unit->sendText("caf\xC3\xA9");
    // The accented letter is two UTF-8 bytes, and each arrives as a "?" of its own. sendText()
    // adds no line feed, unlike print.
    QTRY_COMPARE(log.lines, QStringList({"Ready.", "caf??"}));
}

void TestSimulatedUnit::faultsShapeTheReplies_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("byte4");
    QTest::addColumn<int>("byte6");
    QTest::addColumn<int>("length"); // -1: longer than 8192

    // "abc" encodes to four bytes, which with 17 of frame makes 21.
    QTest::newRow("wrong CRC") << "wrongCrc" << 1 << 5 << 4 << 21;
    QTest::newRow("other ID") << "otherSysexID" << 1 << 6 << 4 << 21;
    QTest::newRow("other block") << "otherBlockType" << 1 << 5 << 0 << 21;
    QTest::newRow("empty") << "emptyPayload" << 1 << 5 << 4 << 18;
    QTest::newRow("oversized") << "oversizedPayload" << 1 << 5 << 4 << -1;
    QTest::newRow("length past end") << "lengthPastEnd" << 1 << 5 << 4 << 21;
    QTest::newRow("then correct") << "wrongCrc+then" << 2 << 5 << 4 << 21;
}

void TestSimulatedUnit::faultsShapeTheReplies()
{
    QFETCH(QString, fault);
    QFETCH(int, messages);
    QFETCH(int, byte4);
    QFETCH(int, byte6);
    QFETCH(int, length);
    Rig rig;
    rig.unit->setScript("abc");
    SimulatedUnit::Faults f;
    // Prefix and suffix are tested apart, so "wrongCrc+then" sets both faults: a bad reply and
    // then a correct one.
    f.wrongCrc = fault.startsWith("wrongCrc");
    f.thenCorrectReply = fault.endsWith("+then");
    f.otherSysexID = fault == "otherSysexID";
    f.otherBlockType = fault == "otherBlockType";
    f.emptyPayload = fault == "emptyPayload";
    f.oversizedPayload = fault == "oversizedPayload";
    f.lengthPastEnd = fault == "lengthPastEnd";
    rig.unit->setFaults(f);

    const Bytes correct = SimulatedUnit::dataMessage(5, 4, Bytes{'a', 'b', 'c'});
    const auto replies = rig.exchange(frameOf({0x05, 0x33, 0x04, 0x00, 0x00, 0xF7}));
    QCOMPARE(int(replies.size()), messages);
    const Bytes& first = replies.front();
    QCOMPARE(int(first[4]), byte4);
    QCOMPARE(int(first[6]), byte6);
    if (length < 0)
        QVERIFY(first.size() > 8192);
    else
        QCOMPARE(int(first.size()), length);
    // Even these faulty replies end in F7, so the link receives each as one message. The next line
    // makes sure that the fault changed something.
    QCOMPARE(first.back(), uint8_t(0xF7));
    QCOMPARE(first == correct, false);
    if (messages == 2)
        QCOMPARE(replies.back(), correct);
}

void TestSimulatedUnit::silentAndNamelessUnits()
{
    Rig rig;
    SimulatedUnit::Faults f;
    f.noNameAnswer = true;
    rig.unit->setFaults(f);
    QCOMPARE(rig.exchange(idRequest()).size(), size_t(1));
    QVERIFY(rig.exchange(frameOf({0x05, 0x21, 0x00, 0xF7})).empty());
    // f still has noNameAnswer set; silent goes further and covers ID and block requests too.
    f.silent = true;
    rig.unit->setFaults(f);
    QVERIFY(rig.exchange(idRequest()).empty());
    QVERIFY(rig.exchange(frameOf({0x05, 0x33, 0x00, 0x00, 0x00, 0xF7})).empty());
}

void TestSimulatedUnit::bootloaderAnswersOnlyIdRequests()
{
    Rig rig;
    rig.unit->setInBootloader(true);
    // Bytes 6 and 7 carry 0x7F in place of the version, while the ID stays.
    QCOMPARE(rig.exchange(idRequest()),
             std::vector<Bytes>{frameOf({0x04, 0x1A, 0x7F, 0x7F, 0x05, 0xF7})});
    QVERIFY(rig.exchange(frameOf({0x05, 0x21, 0x00, 0xF7})).empty());
    QVERIFY(rig.exchange(frameOf({0x05, 0x33, 0x04, 0x00, 0x00, 0xF7})).empty());
    rig.unit->setInBootloader(false);
    QCOMPARE(rig.exchange(idRequest()).front()[6], uint8_t(0x11));
}

void TestSimulatedUnit::scriptRunnerPrintsLiterals_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("output");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("two prints") << "print(\"a b\")\r\n\tprint( 'c' )\n"
                                << QStringList({"a b\n", "c\n"});
    QTest::newRow("escaped quote") << "print(\"say \\\"hi\\\"\")" << QStringList({"say \"hi\"\n"});
    // The doubled backslashes put a backslash and a letter into the script, so the runner itself
    // has to turn them into a line feed and a tab.
    QTest::newRow("escaped line feed and tab")
        << "print('one\\ntwo\\tthree')" << QStringList({"one\ntwo\tthree\n"});
    QTest::newRow("several literals") << "print(\"a\", 'b' ,\"c\")" << QStringList({"a b c\n"});
    // A print with an argument that is not a literal is dropped whole, so "n =" does not appear,
    // and the run goes on to the next line.
    QTest::newRow("expression") << "print(x)\nprint(\"n =\", n)\nprint(\"ok\")"
                                << QStringList({"ok\n"});
    QTest::newRow("unclosed string") << "print(\"ok\")\nprint(\"oops)\n"
                                     << QStringList({"SyntaxError: invalid syntax (line 2)\n"});
    QTest::newRow("missing paren")
        << "print('x'" << QStringList({"SyntaxError: invalid syntax (line 1)\n"});
    QTest::newRow("trailing comma") << "print('x',)" << QStringList({"x\n"});
    QTest::newRow("literal in an expression") << "print('x' + y)" << QStringList();
    QTest::newRow("trailing junk")
        << "print('x') y" << QStringList({"SyntaxError: invalid syntax (line 1)\n"});
}

void TestSimulatedUnit::scriptRunnerPrintsLiterals()
{
    QFETCH(QString, script);
    QFETCH(QStringList, output);
    QStringList got;
    for (const std::string& line : SimulatedScriptRunner::run(script.toStdString()))
        got << QString::fromStdString(line);
    QCOMPARE(got, output);
}

QTEST_GUILESS_MAIN(TestSimulatedUnit)
#include "tst_simulatedunit.moc"
