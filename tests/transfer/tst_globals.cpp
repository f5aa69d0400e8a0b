// The global settings record: CppInterface's copy of it, read from and written
// to a simulated unit through SettingsTransfer and the device link.
#include "support/ConnectedUnit.h"
#include "transfer/CppInterface.h"
#include "transfer/SettingsT.h"

#include <QtTest>

#include <cstring>
#include <memory>

using Bytes = std::vector<uint8_t>;

namespace
{

// The base is built first, so its transfer is already set on the link when globals receives the
// pointer.
struct Rig : ConnectedUnit {
    CppInterface globals;

    Rig() : ConnectedUnit("Studio") { globals.setSettingsTransfer(&transfer); }

    // Copies the record out as raw bytes, so a snapshot stays as it was when a later read or
    // setter changes the original.
    Bytes record() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&globals.globals());
        return Bytes(p, p + SettingsT::SIZE);
    }
};

// The payload of a settings block, decoded.
Bytes payloadOf(const Bytes& block)
{
    // Bytes 9 and 10 hold the encoded length in 7-bit halves, low half first. For a full record
    // they are 0x25 and 0x02, so n = 2 * 128 + 37 = 293.
    const unsigned int n = QtRtMIDI::convert14To16Bit(uint16_t(block[9] | (block[10] << 8)));
    Bytes encoded(block.begin() + 16, block.begin() + 16 + n);
    // Decodes in place and then cuts the buffer to the decoded length. Eight encoded bytes carry
    // seven, so 293 bytes are 36 full groups and a last one of five: 36 * 7 + 4 = 256.
    encoded.resize(QtRtMIDI::decodeMCoded7(encoded.data(), n));
    return encoded;
}

} // namespace

class TestGlobals : public QObject
{
    Q_OBJECT

private slots:
    void readWriteReadBack();
    void unchangedRecordGoesBackInA310ByteBlock();
    void failedReadKeepsTheEarlierRecord();
    void replyPayloads_data();
    void replyPayloads();
    void linkKeepsTheOldSysexIdUntilTheRescan();
    void setters();
    void displayName_data();
    void displayName();
    void scriptBuffer();
    void deviceRefs_data();
    void deviceRefs();
    void withoutALink();
};

// Takes the record through a full round trip: read, change three fields, write, then read again
// into a second CppInterface.
void TestGlobals::readWriteReadBack()
{
    Rig rig;
    const Bytes unitRecord = rig.unit->record();
    QVERIFY(rig.globals.readGlobals());
    QCOMPARE(rig.record(), unitRecord);
    QCOMPARE(rig.globals.displayName(), QString("Studio"));
    QCOMPARE(rig.globals.sysexId(), 5);
    QCOMPARE(rig.globals.operatingMode(), 2);

    rig.globals.setDisplayName("Stage Left");
    rig.globals.setOperatingMode(1);
    rig.globals.setSysexId(12);
    QVERIFY(rig.globals.writeGlobals());
    rig.setup.bus().waitIdle();
    QCOMPARE(rig.unit->displayName(), std::string("Stage Left"));
    QCOMPARE(rig.unit->sysexID(), uint8_t(12));
    QCOMPARE(rig.unit->operatingMode(), uint8_t(1));

    // The mode change restarts the unit; then read back under its new ID.
    QTRY_VERIFY(!rig.unit->isRestarting());
    // The link still addresses ID 5, while the unit now answers only to 12.
    rig.link->setSysexID(12);
    // A second object has none of the edited values, so a match can only come from what the unit
    // returned.
    CppInterface fresh;
    fresh.setSettingsTransfer(&rig.transfer);
    QVERIFY(fresh.readGlobals());
    QCOMPARE(std::memcmp(&fresh.globals(), &rig.globals.globals(), SettingsT::SIZE), 0);
    QCOMPARE(rig.unit->record(), rig.record());
}

// A write sends the whole record even when nothing changed, as one block: 16 header bytes, 293
// encoded bytes and the closing 0xF7 make 310.
void TestGlobals::unchangedRecordGoesBackInA310ByteBlock()
{
    Rig rig;
    QVERIFY(rig.globals.readGlobals());
    // Drops the read request from the log, so the count below covers the write alone.
    rig.setup.bus().clearSentMessages();
    QVERIFY(rig.globals.writeGlobals());
    const auto sent = rig.sent();
    QCOMPARE(sent.size(), size_t(1));
    const Bytes& block = sent[0];
    QCOMPARE(block.size(), size_t(310));
    QCOMPARE(block[5], uint8_t(0x31));
    // The block type: 0 for the global settings, where a script block has 4.
    QCOMPARE(block[6], uint8_t(0x00));
    QCOMPARE(block[9], uint8_t(0x25));
    QCOMPARE(block[10], uint8_t(0x02));
    QCOMPARE(payloadOf(block), rig.unit->record());
    // Writing back the same operating mode must not restart the unit.
    QVERIFY(!rig.unit->isRestarting());
}

void TestGlobals::failedReadKeepsTheEarlierRecord()
{
    Rig rig;
    QVERIFY(rig.globals.readGlobals());
    const Bytes first = rig.record();
    SimulatedUnit::Faults silent;
    silent.silent = true;
    rig.unit->setFaults(silent);
    QVERIFY(!rig.globals.readGlobals());
    QCOMPARE(rig.record(), first);

    // A reply that fails its CRC is no better.
    SimulatedUnit::Faults crc;
    crc.wrongCrc = true;
    rig.unit->setFaults(crc);
    QVERIFY(!rig.globals.readGlobals());
    QCOMPARE(rig.record(), first);
}

// A payloadLength of -1 leaves the reply at its usual length. Here ok is both the expected result
// of the read and the sign that the record was replaced.
void TestGlobals::replyPayloads_data()
{
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("then");
    QTest::addColumn<bool>("ok");
    QTest::newRow("256 bytes") << -1 << false << false << true;
    QTest::newRow("shorter") << 255 << false << false << false;
    QTest::newRow("longer: first 256 taken") << 300 << false << false << true;
    QTest::newRow("empty payload") << -1 << true << false << false;
    // The empty reply already settles the read as failed, so the full one behind it changes
    // nothing.
    QTest::newRow("empty, then a full one") << -1 << true << true << false;
}

void TestGlobals::replyPayloads()
{
    QFETCH(int, payloadLength);
    QFETCH(bool, empty);
    QFETCH(bool, then);
    QFETCH(bool, ok);
    Rig rig;
    // Makes the local record differ from the unit's, whose name is "Studio", so the comparison at
    // the end can tell a kept record from a replaced one.
    rig.globals.setDisplayName("before");
    const Bytes before = rig.record();
    SimulatedUnit::Faults f;
    f.payloadLength = payloadLength;
    f.emptyPayload = empty;
    f.thenCorrectReply = then;
    rig.unit->setFaults(f);
    QCOMPARE(rig.globals.readGlobals(), ok);
    QCOMPARE(rig.record(), ok ? rig.unit->record() : before);
}

// Writing a new ID changes the unit but not the link, so reads fail until the link is given the
// new ID as well.
void TestGlobals::linkKeepsTheOldSysexIdUntilTheRescan()
{
    Rig rig;
    QVERIFY(rig.globals.readGlobals());
    rig.globals.setSysexId(9);
    QVERIFY(rig.globals.writeGlobals());
    rig.setup.bus().waitIdle();
    QCOMPARE(rig.unit->sysexID(), uint8_t(9));

    rig.setup.bus().clearSentMessages();
    // The request still goes to ID 5, which no unit has now. The log below must hold exactly this
    // one message, so the failed read is not repeated.
    QVERIFY(!rig.globals.readGlobals());
    const Bytes requestToOldId{0xF0, 0x00, 0x01, 0x5B, 0x05, 0x33, 0x00, 0x00, 0x00, 0xF7};
    QCOMPARE(rig.sent(), std::vector<Bytes>{requestToOldId});
    // Once the link addresses the new ID, as after the rescan, it is read again.
    rig.link->setSysexID(9);
    QVERIFY(rig.globals.readGlobals());
}

void TestGlobals::setters()
{
    CppInterface globals;
    // A SysEx data byte has seven bits, so valid IDs run from 0 to 127. Neither 128 nor -1 may
    // stay in the record.
    globals.setSysexId(128);
    globals.setSysexId(-1);
    QCOMPARE(globals.sysexId(), 0);
    globals.setSysexId(127);
    QCOMPARE(globals.sysexId(), 127);
    // Modes 0 to 2 are valid; 3 and -1 must leave 0 behind here.
    globals.setOperatingMode(3);
    globals.setOperatingMode(-1);
    QCOMPARE(globals.operatingMode(), 0);
    globals.setOperatingMode(2);
    QCOMPARE(globals.operatingMode(), 2);
}

void TestGlobals::displayName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("field");
    // The field has 32 bytes and the last stays NUL, so at most 31 characters of a name are kept.
    QTest::newRow("40 characters") << QString(40, 'x') << QByteArray(31, 'x') + QByteArray(1, 0);
    QTest::newRow("empty") << QString() << QByteArray(32, 0);
    QTest::newRow("short") << "Box" << QByteArray("Box") + QByteArray(29, 0);
}

void TestGlobals::displayName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, field);
    CppInterface globals;
    // Fills the field first, so that bytes left over from the longer name would show: "Box" must
    // be followed by 29 zeros.
    globals.setDisplayName(QString(32, 'y'));
    globals.setDisplayName(name);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(globals.globals().displayName), 32), field);
    QCOMPARE(globals.displayName(), name.left(31));
}

void TestGlobals::scriptBuffer()
{
    CppInterface globals;
    QCOMPARE(globals.script(), QString());
    // Text beyond 6912 characters is cut off. The short script set next must read back without a
    // tail of the long one.
    globals.setScript(QString(7000, 's'));
    QCOMPARE(globals.script(), QString(6912, 's'));
    globals.setScript("print('hi')");
    QCOMPARE(globals.script(), QString("print('hi')"));
}

// A device reference holds the product ID in its high byte and the SysEx ID in its low byte:
// 0x1A05 is product 0x1A with ID 5.
void TestGlobals::deviceRefs_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("ref");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("result");
    QTest::newRow("product of 0x1A05") << "getProduct" << 0x1A05 << 0 << 0x1A;
    QTest::newRow("SysEx ID of 0x1A05") << "getSysex" << 0x1A05 << 0 << 5;
    QTest::newRow("set SysEx ID 9") << "setSysex" << 0x1A05 << 9 << 0x1A09;
    // The set bits of -1 leave 0xFF in the high byte, and the result is cut to 16 bits.
    QTest::newRow("set SysEx ID on -1") << "setSysex" << -1 << 5 << 0xFF05;
    // The product keeps its low seven bits: 0x9A & 0x7F = 0x1A.
    QTest::newRow("set product 0x9A") << "setProduct" << 5 << 0x9A << 0x1A05;
}

void TestGlobals::deviceRefs()
{
    QFETCH(QString, op);
    QFETCH(int, ref);
    QFETCH(int, arg);
    QFETCH(int, result);
    CppInterface c;
    const int got = op == "getProduct" ? c.deviceRefGetProductId(ref)
                    : op == "getSysex" ? c.deviceRefGetSysexId(ref)
                    : op == "setSysex" ? c.deviceRefSetSysexId(ref, arg)
                                       : c.deviceRefSetProductId(ref, arg);
    QCOMPARE(got, result);
}

// Covers both gaps in the chain: a CppInterface with no transfer object, then a transfer object
// with no link. Reads and writes must fail in both and leave the local record alone.
void TestGlobals::withoutALink()
{
    CppInterface alone;
    QVERIFY(!alone.readGlobals());
    QVERIFY(!alone.writeGlobals());

    SettingsTransfer transfer;
    CppInterface globals;
    globals.setSettingsTransfer(&transfer);
    globals.setDisplayName("kept");
    QVERIFY(!globals.readGlobals());
    QVERIFY(!globals.writeGlobals());
    QCOMPARE(globals.displayName(), QString("kept"));
    QVERIFY(transfer.receiveGlobals() == nullptr);

    // The transfer object going away leaves no dangling pointer behind.
    {
        SettingsTransfer shortLived;
        globals.setSettingsTransfer(&shortLived);
    }
    QVERIFY(globals.settingsTransfer() == nullptr);
    QVERIFY(!globals.readGlobals());
}

QTEST_GUILESS_MAIN(TestGlobals)
#include "tst_globals.moc"
