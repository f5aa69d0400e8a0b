// Sending and reading the unit's script through SettingsTransfer, the device
// link and the virtual bus, against a simulated unit.
#include "support/ConnectedUnit.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using Bytes = std::vector<uint8_t>;

namespace
{

// Unit 5 connected, with the text messages the link passes on collected.
struct Rig : ConnectedUnit {
    QStringList texts;
    QObject receiver;

    Rig() : ConnectedUnit("Tessaro")
    {
        QObject::connect(link.get(), &QtRtMIDI::textMessageReceived, &receiver,
                         [this](const QString& text) { texts << text; });
    }
    ~Rig() { link.reset(); }

    // True when the link is delivering through its callback again.
    bool inCallbackMode()
    {
        texts.clear();
        unit->sendText("probe");
        return QTest::qWaitFor([this] { return texts == QStringList{"probe"}; }, 2000);
    }
};

Bytes bytesOf(std::initializer_list<uint8_t> list)
{
    return Bytes(list);
}

} // namespace

class TestScriptTransfer : public QObject
{
    Q_OBJECT

private slots:
    void sendsAbcAsTheExactBlock();
    void sendsTheEmptyScript();
    void largestScriptFitsOneMessage();
    void textOutsideLatin1();
    void sentScriptIsRun();
    void sendFailures();
    void receiveScript_data();
    void receiveScript();
    void payloadIsReadAsUtf8UpToNul_data();
    void payloadIsReadAsUtf8UpToNul();
    void textDuringTheWaitIsDropped();
    void chatterDoesNotKeepTheWaitGoing();
    void settingsBlockHeader_data();
    void settingsBlockHeader();
    void failedRequestRestoresCallbackMode();
    void withoutALink();
    void aDestroyedLinkIsLetGo();
};

void TestScriptTransfer::sendsAbcAsTheExactBlock()
{
    Rig rig;
    QVERIFY(rig.transfer.sendScript("abc"));
    QCOMPARE(rig.sent(), std::vector<Bytes>{bytesOf({0xF0, 0x00, 0x01, 0x5B, 0x05, 0x31, 0x04,
                                                     0x00, 0x00, 0x04, 0x00, 0x10, 0x08, 0x1B,
                                                     0x6C, 0x14, 0x00, 0x61, 0x62, 0x63, 0xF7})});
    QCOMPARE(rig.unit->script(), std::string("abc"));
}

void TestScriptTransfer::sendsTheEmptyScript()
{
    Rig rig;
    rig.unit->setScript("old");
    QVERIFY(rig.transfer.sendScript(QString()));
    Bytes empty{0xF0, 0x00, 0x01, 0x5B, 0x05, 0x31, 0x04};
    empty.insert(empty.end(), 9, 0x00);
    empty.push_back(0xF7);
    QCOMPARE(rig.sent(), std::vector<Bytes>{empty});
    QCOMPARE(rig.unit->script(), std::string());
    QCOMPARE(rig.unit->scriptsStored(), 1u);
}

void TestScriptTransfer::largestScriptFitsOneMessage()
{
    Rig rig;
    QString script;
    for (int i = 0; i < 7153; ++i)
        script += QChar(i % 7 == 0 ? 0xE9 : 'a' + i % 26);
    QVERIFY(rig.transfer.sendScript(script));
    const auto sent = rig.sent();
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].size(), size_t(8192));
    QCOMPARE(QByteArray::fromStdString(rig.unit->script()), script.toLatin1());

    rig.setup.bus().clearSentMessages();
    QVERIFY(!rig.transfer.sendScript(script + "x"));
    QVERIFY(rig.sent().empty());
    QCOMPARE(rig.unit->scriptsStored(), 1u);
}

void TestScriptTransfer::textOutsideLatin1()
{
    Rig rig;
    // One byte per UTF-16 code unit: the euro sign and both halves of the
    // emoji's surrogate pair become '?'.
    const QString text = QStringLiteral("\u00E9\u20AC\U0001F600");
    QCOMPARE(text.size(), 4);
    QVERIFY(rig.transfer.sendScript(text));
    rig.setup.bus().waitIdle();
    QCOMPARE(rig.unit->script(), std::string("\xE9???"));
}

void TestScriptTransfer::sentScriptIsRun()
{
    Rig rig;
    QVERIFY(rig.transfer.sendScript("print(\"one\")\nprint('two')\n"));
    QTRY_COMPARE(rig.texts, QStringList({"one\n", "two\n"}));
    rig.texts.clear();
    QVERIFY(rig.transfer.sendScript("print(\"broken\n"));
    QTRY_COMPARE(rig.texts, QStringList({"SyntaxError: invalid syntax (line 1)\n"}));
}

void TestScriptTransfer::sendFailures()
{
    Rig rig;
    rig.setup.bus().failNextSend("refused by the system");
    QVERIFY(!rig.transfer.sendScript("abc"));
    QCOMPARE(rig.link->getErrorMessage(), QString("refused by the system"));
    rig.link->closePort();
    QVERIFY(!rig.transfer.sendScript("abc"));
    QVERIFY(rig.sent().empty());
}

// fault: which knob is on; then: the correct reply follows the faulty one.
void TestScriptTransfer::receiveScript_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("then");
    QTest::addColumn<QVariant>("result");
    const QVariant abc = QString("abc");
    const QVariant none;
    QTest::newRow("correct") << "" << false << abc;
    for (const char* fault :
         {"wrongCrc", "otherSysexID", "otherBlockType", "oversizedPayload", "lengthPastEnd"}) {
        QTest::newRow(qPrintable(QString(fault) + ", then correct")) << fault << true << abc;
        QTest::newRow(fault) << fault << false << none;
    }
    QTest::newRow("texts first") << "textBeforeReply" << false << abc;
    // More ignored messages than the wait's ten empty polls: none is an empty poll.
    QTest::newRow("twelve texts first") << "manyTextsBeforeReply" << false << abc;
    QTest::newRow("silent") << "silent" << false << none;
    QTest::newRow("late reply") << "lateReply" << false << none;
    QTest::newRow("short delay") << "shortDelay" << false << abc;
    QTest::newRow("empty payload, n = 0 and CRC 0")
        << "emptyPayload" << false << QVariant(QString());
    // An empty stored script frames as 17 bytes, which the wait never takes.
    QTest::newRow("empty script") << "emptyScript" << false << none;
}

void TestScriptTransfer::receiveScript()
{
    QFETCH(QString, fault);
    QFETCH(bool, then);
    QFETCH(QVariant, result);
    Rig rig;
    rig.unit->setScript(fault == "emptyScript" ? "" : "abc");
    SimulatedUnit::Faults f;
    f.wrongCrc = fault == "wrongCrc";
    f.otherSysexID = fault == "otherSysexID";
    f.otherBlockType = fault == "otherBlockType";
    f.oversizedPayload = fault == "oversizedPayload";
    f.lengthPastEnd = fault == "lengthPastEnd";
    f.emptyPayload = fault == "emptyPayload";
    f.silent = fault == "silent";
    f.textBeforeReply = fault == "textBeforeReply" ? 3 : fault == "manyTextsBeforeReply" ? 12 : 0;
    if (fault == "lateReply")
        f.replyDelay = std::chrono::milliseconds(600);
    if (fault == "shortDelay")
        f.replyDelay = std::chrono::milliseconds(40);
    f.thenCorrectReply = then;
    rig.unit->setFaults(f);

    const QVariant got = rig.transfer.receiveScript();
    QCOMPARE(got.isValid(), result.isValid());
    QCOMPARE(got, result);
    // The request went to the link's SysEx ID.
    QCOMPARE(rig.sent().front(),
             bytesOf({0xF0, 0x00, 0x01, 0x5B, 0x05, 0x33, 0x04, 0x00, 0x00, 0xF7}));
    // Whatever happened, the link is back in callback mode.
    rig.setup.bus().waitIdle();
    rig.unit->setFaults({});
    QVERIFY(rig.inCallbackMode());
}

void TestScriptTransfer::payloadIsReadAsUtf8UpToNul_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("NUL in the middle") << QByteArray("ab\0cd", 5) << "ab";
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9") << QStringLiteral("caf\u00E9");
    // Latin-1 as the editor sends it does not come back unchanged.
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9") << QStringLiteral("caf\uFFFD");
}

void TestScriptTransfer::payloadIsReadAsUtf8UpToNul()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    Rig rig;
    rig.unit->setScript(stored.toStdString());
    QCOMPARE(rig.transfer.receiveScript(), QVariant(text));
}

void TestScriptTransfer::textDuringTheWaitIsDropped()
{
    Rig rig;
    rig.unit->setScript("abc");
    SimulatedUnit::Faults f;
    f.textBeforeReply = 2;
    rig.unit->setFaults(f);
    QCOMPARE(rig.transfer.receiveScript(), QVariant(QString("abc")));
    rig.setup.bus().waitIdle();
    rig.unit->setFaults({});
    QVERIFY(rig.inCallbackMode());
    QCOMPARE(rig.texts, QStringList({"probe"}));
}

// A unit that prints between empty polls but never replies: the wait gives up
// after ten empty polls in all, not ten in a row, so the chatter cannot hold it.
void TestScriptTransfer::chatterDoesNotKeepTheWaitGoing()
{
    Rig rig;
    SimulatedUnit::Faults f;
    f.silent = true;
    rig.unit->setFaults(f);
    std::atomic<bool> stop{false};
    std::atomic<bool> chattering{true};
    const unsigned int input = rig.unit->portPair().input;
    std::thread chatter([&] {
        // Ten seconds at most, far past any honest end of the wait.
        for (int i = 0; i < 650 && !stop; ++i) {
            rig.setup.bus().sendToEditor(input,
                                         {0xF0, 0x00, 0x01, 0x5B, 0x05, 0x1F, 0x00, 'x', 0xF7},
                                         std::chrono::milliseconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        chattering = false;
    });
    const QVariant got = rig.transfer.receiveScript();
    const bool endedWhileChattering = chattering;
    stop = true;
    chatter.join();
    QVERIFY(!got.isValid());
    QVERIFY2(endedWhileChattering, "the wait lasted as long as the unit printed");
}

// type, flag: the block as sent; header: its first seven bytes by hand.
void TestScriptTransfer::settingsBlockHeader_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("script") << 4 << false << QByteArray::fromHex("f000015b053104");
    QTest::newRow("flag set: command 0x39") << 4 << true << QByteArray::fromHex("f000015b053904");
    QTest::newRow("type 127") << 127 << false << QByteArray::fromHex("f000015b05317f");
    QTest::newRow("type 133 keeps its low 7 bits")
        << 133 << false << QByteArray::fromHex("f000015b053105");
    QTest::newRow("type 256 keeps its low 7 bits")
        << 256 << true << QByteArray::fromHex("f000015b053900");
}

void TestScriptTransfer::settingsBlockHeader()
{
    QFETCH(int, type);
    QFETCH(bool, flag);
    QFETCH(QByteArray, header);
    Rig rig;
    const unsigned char abc[] = {'a', 'b', 'c'};
    QVERIFY(rig.link->sendSettingsBlock(type, abc, 3, flag));
    const auto sent = rig.sent();
    QCOMPARE(sent.size(), size_t(1));
    const QByteArray got(reinterpret_cast<const char*>(sent.front().data()), 7);
    QCOMPARE(got.toHex(), header.toHex());
    // The rest of the frame does not depend on the type or the flag.
    QCOMPARE(sent.front().size(), size_t(16 + 4 + 1));
}

void TestScriptTransfer::failedRequestRestoresCallbackMode()
{
    Rig rig;
    rig.setup.bus().failNextSend("gone");
    QVERIFY(!rig.transfer.receiveScript().isValid());
    QVERIFY(rig.inCallbackMode());
}

void TestScriptTransfer::withoutALink()
{
    SettingsTransfer transfer;
    QVERIFY(!transfer.receiveScript().isValid());
    QVERIFY(!transfer.sendScript("abc"));
    QVERIFY(!transfer.sendSettings());
}

// The window that owns the link may close while the transfer object stays.
void TestScriptTransfer::aDestroyedLinkIsLetGo()
{
    Rig rig;
    QSignalSpy changed(&rig.transfer, &SettingsTransfer::midiObjChanged);
    rig.link.reset();
    QVERIFY(rig.transfer.midiObj() == nullptr);
    QVERIFY(!rig.transfer.receiveScript().isValid());
    QVERIFY(!rig.transfer.sendScript("abc"));
    QVERIFY(rig.transfer.receiveGlobals() == nullptr);

    QtRtMIDI next;
    rig.transfer.setMidiObj(&next);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(next.settingsTransferObj(), &rig.transfer);
}

QTEST_GUILESS_MAIN(TestScriptTransfer)
#include "tst_scripttransfer.moc"
