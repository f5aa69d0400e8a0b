/*
 * Drives a simulated unit's bootloader through firmware updates over a virtual MIDI bus. QtTest
 * runs init() and cleanup() around every test and data row, so each starts with a new bus, unit,
 * link and expected package. Blocks of the enciphered image are framed by dataMessage() and sent
 * through the link, and expectResponse() polls for the answer. The image is built up in order from
 * position 0, each answer naming the position wanted next, and it is judged once the update is
 * declared done.
 */
#include "firmware/BTEAKey.h"
#include "firmware/FirmwarePackager.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedBootloader.h"
#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"

#include <QtTest>

#include <functional>
#include <memory>

// The simulated unit's bootloader, driven message by message from a link in
// polling mode: what it accepts, what it asks for again, what it installs.
class TestBootloader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entersOnUpdateRequest();
    void badBlockAskedForAgain_data();
    void badBlockAskedForAgain();
    void installsVerifiedImage();
    void rejectsImageUnderAnotherKey();
    void cancelAbandons();

private:
    std::vector<uint8_t> poll(int timeoutMs = 2000);
    bool sendBlock(uint32_t position, const QByteArray& bytes);
    void expectResponse(uint8_t status, uint32_t position);
    void enterBootloader();

    std::unique_ptr<VirtualMidiBus> m_bus;
    VirtualMidiBus::PortPair m_pair{};
    std::shared_ptr<SimulatedUnit> m_unit;
    std::unique_ptr<QtRtMIDI> m_link;
    QByteArray m_stored; // enciphered image of the expected package
};

using Corruption = std::function<void(std::vector<uint8_t>&)>;
Q_DECLARE_METATYPE(Corruption)

namespace
{

constexpr uint8_t SYSEX_ID = 9;

uint32_t read28(const std::vector<uint8_t>& m, size_t at)
{
    return QtRtMIDI::convert28To32Bit(uint32_t(m[at]) | (uint32_t(m[at + 1]) << 8) |
                                      (uint32_t(m[at + 2]) << 16) | (uint32_t(m[at + 3]) << 24));
}

// SysEx data bytes must stay below 0x80, so a value travels as seven bits a byte, low byte first:
// 512 goes out as 00 04 00 00. read28() reverses this.
void put28(std::vector<uint8_t>& m, size_t at, uint32_t value)
{
    const uint32_t carried = QtRtMIDI::convert32To28Bit(value);
    for (int i = 0; i < 4; ++i)
        m[at + size_t(i)] = uint8_t(carried >> (8 * i));
}

// An update data message as the editor frames it.
std::vector<uint8_t> dataMessage(uint32_t position, const QByteArray& bytes)
{
    std::vector<uint8_t> encoded;
    QtRtMIDI::encodeBlock(reinterpret_cast<const unsigned char*>(bytes.constData()),
                          unsigned(bytes.size()), encoded);
    // The check covers the encoded bytes, not the raw ones. The mask drops the top bit of each
    // byte, which SysEx cannot carry, so the four go in as they are, without put28().
    const uint32_t check =
        QtRtMIDI::calcCRC(encoded.data(), unsigned(encoded.size()), 0xFFFFFFFF) & 0x7F7F7F7F;
    std::vector<uint8_t> m{0xF0, 0x00, 0x01, 0x5B, SYSEX_ID, 0x20, 0x01};
    // Seven bytes of header and four fields of four: position, raw length, encoded length and
    // check at 7, 11, 15 and 19. The encoded bytes begin at 23.
    m.resize(23, 0);
    put28(m, 7, position);
    put28(m, 11, uint32_t(bytes.size()));
    put28(m, 15, uint32_t(encoded.size()));
    for (int i = 0; i < 4; ++i)
        m[19 + size_t(i)] = uint8_t(check >> (8 * i));
    m.insert(m.end(), encoded.begin(), encoded.end());
    m.push_back(0xF7);
    return m;
}

} // namespace

void TestBootloader::init()
{
    m_bus = std::make_unique<VirtualMidiBus>();
    // The factory is in place before the link is made, and the port pair before the link scans, so
    // port 0 is the simulated one.
    QtRtMIDI::setBackendFactory(m_bus->factory());
    m_pair = m_bus->addPortPair("Tessaro");
    m_unit = SimulatedUnit::plugIn(*m_bus, m_pair, SYSEX_ID, "Tessaro", {1, 0, 0});
    m_unit->bootloader().setRestartTime(std::chrono::milliseconds(100));
    m_link = std::make_unique<QtRtMIDI>();
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_link->setSysexID(SYSEX_ID);

    // Header and image part ways here: the bootloader gets the header and key as what to expect,
    // while m_stored keeps the 1200 enciphered bytes that the tests send.
    const QByteArray package =
        FirmwarePackager::makePackage(FirmwarePackager::syntheticImage(1200), 26, 1, 1, BTEAKey);
    m_stored = package.mid(FirmwareFileHeader::SIZE);
    m_unit->bootloader().setExpectedPackage(
        FirmwareFileHeader::fromBytes(reinterpret_cast<const uint8_t*>(package.constData())),
        BTEAKey);
}

void TestBootloader::cleanup()
{
    // The link goes first, while the bus behind its ports still exists, and the bus goes last. The
    // factory is cleared in between because it came from this bus.
    m_link.reset();
    m_bus->detach(m_pair.output, m_unit);
    m_unit.reset();
    QtRtMIDI::setBackendFactory({});
    m_bus.reset();
}

std::vector<uint8_t> TestBootloader::poll(int timeoutMs)
{
    std::vector<uint8_t> message;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (m_link->receiveMessage(message))
            return message;
        QThread::msleep(2);
    }
    return {};
}

bool TestBootloader::sendBlock(uint32_t position, const QByteArray& bytes)
{
    std::vector<uint8_t> m = dataMessage(position, bytes);
    return m_link->sendMessage(m);
}

void TestBootloader::expectResponse(uint8_t status, uint32_t position)
{
    const std::vector<uint8_t> response = poll();
    // Returns before the bytes are indexed, which matters as poll() gives an empty vector on
    // timeout. A failure ends this helper only, not the calling test.
    QVERIFY2(m_link->isZEKUpdateResponse(const_cast<std::vector<uint8_t>&>(response)),
             "no update response");
    QCOMPARE(int(response[7]), int(status));
    QCOMPARE(read28(response, 8), position);
}

void TestBootloader::enterBootloader()
{
    QVERIFY(m_link->sendUpdateReq());
    m_bus->waitIdle();
    // The unit counts as in its bootloader while it is still restarting and silent, so both
    // conditions are awaited.
    QTRY_VERIFY(m_unit->inBootloader() && !m_unit->isRestarting());
}

void TestBootloader::entersOnUpdateRequest()
{
    // Longer than the 100 ms from init(), so the 50 ms of silence polled below falls well within
    // the restart.
    m_unit->bootloader().setRestartTime(std::chrono::milliseconds(1000));
    QVERIFY(m_link->sendUpdateReq());
    m_bus->waitIdle();
    QVERIFY(m_unit->inBootloader());
    // Silent while it restarts, then it answers as its bootloader.
    QVERIFY(m_link->sendIDReq());
    QVERIFY(poll(50).empty());
    QTRY_VERIFY(!m_unit->isRestarting());
    m_link->flushInput();
    QVERIFY(m_link->sendIDReq());
    const std::vector<uint8_t> id = poll();
    QCOMPARE(id.size(), size_t(10));
    QCOMPARE(int(id[6]), 0x7F);
    QCOMPARE(int(id[7]), 0x7F);
}

void TestBootloader::badBlockAskedForAgain_data()
{
    QTest::addColumn<uint32_t>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<Corruption>("corrupt");

    QTest::newRow("intact block at the wrong position")
        << 512u << 512 << Corruption([](std::vector<uint8_t>&) {});
    QTest::newRow("block check does not match")
        << 0u << 512 << Corruption([](std::vector<uint8_t>& m) { m[19] ^= 0x01; });
    // Byte 30 lies within the encoded data, which starts at 23; flipping its low bit keeps it a
    // valid SysEx byte.
    QTest::newRow("one encoded byte changed")
        << 0u << 512 << Corruption([](std::vector<uint8_t>& m) { m[30] ^= 0x01; });
    QTest::newRow("length field disagrees with the encoding")
        << 0u << 512 << Corruption([](std::vector<uint8_t>& m) { put28(m, 11, 500); });
    // 512 bytes take 586 at seven bits each, so 600 points beyond the end.
    QTest::newRow("encoded length past the message")
        << 0u << 512 << Corruption([](std::vector<uint8_t>& m) { put28(m, 15, 600); });
    // Takes out eight encoded bytes but leaves the closing F7, so it still arrives as a complete
    // SysEx message.
    QTest::newRow("message cut short")
        << 0u << 512
        << Corruption([](std::vector<uint8_t>& m) { m.erase(m.end() - 9, m.end() - 1); });
    QTest::newRow("longer than a block") << 0u << 513 << Corruption([](std::vector<uint8_t>&) {});
}

// A block it cannot take is asked for again from where the image stands.
void TestBootloader::badBlockAskedForAgain()
{
    QFETCH(uint32_t, position);
    QFETCH(int, length);
    QFETCH(Corruption, corrupt);
    enterBootloader();

    QByteArray bytes = m_stored.left(length);
    bytes.append(QByteArray(length - bytes.size(), '\x55'));
    std::vector<uint8_t> m = dataMessage(position, bytes);
    corrupt(m);
    QVERIFY(m_link->sendMessage(m));
    // Status 0x01 names the position to send from, still 0, and 0x7F below confirms a block and
    // names the next. The count of 1 at the end shows that the refused block was not counted.
    expectResponse(0x01, 0);
    QVERIFY(m_unit->bootloader().image().empty());

    QVERIFY(sendBlock(0, m_stored.left(512)));
    expectResponse(0x7F, 512);
    QCOMPARE(m_unit->bootloader().blocksAccepted(), 1u);
}

void TestBootloader::installsVerifiedImage()
{
    enterBootloader();
    for (uint32_t at = 0; at < 1024; at += 512) {
        QVERIFY(sendBlock(at, m_stored.mid(at, 512)));
        expectResponse(0x7F, at + 512);
    }
    // A whole block at the last position would reach past the image.
    QVERIFY(sendBlock(1024, m_stored.mid(1024) + QByteArray(512 - 176, '\0')));
    expectResponse(0x01, 1024);
    QVERIFY(sendBlock(1024, m_stored.mid(1024)));
    expectResponse(0x7F, 1200);
    QVERIFY(m_link->sendUpdateDone(1200, 1, 1));
    m_bus->waitIdle();
    QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed);
    QVERIFY(!m_unit->inBootloader());
    const std::vector<uint8_t> firmware = m_unit->bootloader().firmware();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(firmware.data()), qsizetype(firmware.size())),
             FirmwarePackager::syntheticImage(1200));
    QTRY_VERIFY(!m_unit->isRestarting());
    QVERIFY(m_link->sendIDReq());
    const std::vector<uint8_t> id = poll();
    QCOMPARE(id.size(), size_t(10));
    // The unit was plugged in as 1.0.0, which would read 0x10 and 0 here, so these two bytes show
    // that the update changed its version.
    QCOMPARE(int(id[6]), 0x11);
    QCOMPARE(int(id[7]), 1);
}

void TestBootloader::rejectsImageUnderAnotherKey()
{
    const uint32_t otherKey[4] = {1, 2, 3, 4};
    const QByteArray other =
        FirmwarePackager::makePackage(FirmwarePackager::syntheticImage(1200), 26, 1, 1, otherKey)
            .mid(FirmwareFileHeader::SIZE);
    enterBootloader();
    for (uint32_t at = 0; at < 1200; at += 512) {
        QVERIFY(sendBlock(at, other.mid(at, 512)));
        // Each block is still accepted, as its check covers only the transfer. The key comes into
        // play when the image is verified at the end. The positions go 512, 1024, 1200.
        expectResponse(0x7F, std::min(at + 512, 1200u));
    }
    QVERIFY(m_link->sendUpdateDone(1200, 1, 1));
    m_bus->waitIdle();
    QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Rejected);
    QVERIFY(m_unit->inBootloader());
    QVERIFY(m_unit->bootloader().firmware().empty());
}

void TestBootloader::cancelAbandons()
{
    enterBootloader();
    QVERIFY(sendBlock(0, m_stored.left(512)));
    expectResponse(0x7F, 512);
    QVERIFY(m_link->sendUpdateCancel());
    m_bus->waitIdle();
    QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Cancelled);
    QVERIFY(m_unit->bootloader().image().empty());
    // The rest of the old image is no longer taken.
    QVERIFY(sendBlock(512, m_stored.mid(512, 512)));
    // Cancelling emptied the image, so position 512 no longer fits and the unit, still answering
    // as a bootloader, asks from 0.
    expectResponse(0x01, 0);
}

QTEST_GUILESS_MAIN(TestBootloader)
#include "tst_bootloader.moc"
