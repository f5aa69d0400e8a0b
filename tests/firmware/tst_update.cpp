/*
 * Runs complete firmware updates by driving a FirmwareUpdate through a real QtRtMIDI link and a
 * virtual MIDI bus to a simulated unit. Before each test, a fresh bus, link and updater are built,
 * and the updater's signals are recorded as strings in one event list. A test then connects a
 * unit, loads a package, sets faults and starts the update, in that order, because loading hands
 * the package's header to the unit already plugged in. Results are judged from the event list, the
 * messages the bus recorded and the state of the simulated unit. After each test, rules common to
 * all updates are checked and the objects are destroyed, users before what they use.
 */
#include "devices/MidiDevice.h"
#include "firmware/BTEAKey.h"
#include "firmware/FirmwarePackager.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedBootloader.h"
#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"
#include "support/PackageFiles.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

// Whole firmware updates against the simulated unit, through the device link
// and the virtual bus, which delivers the unit's answers from its own thread.
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() run around
    // each test function and each of its data rows, and a slot ending in _data fills the rows for
    // the function it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void productIntervals();
    void wholeUpdate_data();
    void wholeUpdate();
    void builtInPackage();
    void unitNeverEntersBootloader();
    void lostResponse_data();
    void lostResponse();
    void lateResponse();
    void newFirmwareStartsLate_data();
    void newFirmwareStartsLate();
    void newFirmwareNotConfirmed_data();
    void newFirmwareNotConfirmed();
    void duplicatedResponses();
    void oneResponsePerBlock();
    void responsesAfterFailedSendIgnored();
    void positionRequestServed();
    void tenthPositionRequestAborts();
    void positionAtImageEnd();
    void failedSend_data();
    void failedSend();
    void responseForAnotherUnitIgnored();
    void responseWhileEnteringBootloaderIgnored();
    void startTwice();
    void startRefused_data();
    void startRefused();
    void cancel_data();
    void cancel();
    void declined();
    void reReadLeavesChosenUnitConnected_data();
    void reReadLeavesChosenUnitConnected();
    void deviceNeedsUpdate_data();
    void deviceNeedsUpdate();
    void faultMatrix_data();
    void faultMatrix();
    void unitBesideAnotherWithItsId_data();
    void unitBesideAnotherWithItsId();
    void recordStillInBootloaderForACurrentUnit();

private:
    // `pairIndex` must be the position of m_pair in the link's port list. It is 0 unless a test
    // has added a pair and moved m_pair to it.
    void connectUnit(SimulatedUnit::Version version, bool inBootloader, unsigned int pairIndex = 0);
    void loadPackage(unsigned int size);
    std::vector<std::vector<uint8_t>> sent(uint8_t subCommand) const;
    void waitForEvent(const QString& event, int timeout = 10000);
    void waitUntilFinished(int timeout = 20000);
    // A negative position makes sends of that sub-command fail wherever they point. Otherwise only
    // the block starting at that byte of the image fails.
    void failSendsOf(uint8_t subCommand, int position = -1);
    void injectResponses(int count, uint8_t status = 0x7F);
    // The prefixes are the ones init() puts before each recorded signal. The anchor keeps a status
    // or log text that merely contains the word from being counted.
    QStringList errors() const { return m_events.filter(QRegularExpression("^error ")); }
    QStringList logLines() const { return m_events.filter(QRegularExpression("^log[+-] ")); }
    using Faults = SimulatedBootloader::Faults;
    // Takes pointers to members so that a test can name one or two flags. The faults start from
    // their defaults, so a call replaces whatever was set before rather than adding to it.
    void setBootloaderFault(bool Faults::*fault, bool Faults::*second = nullptr);

    static constexpr uint8_t SYSEX_ID = 5;
    // Shortened waits, handed to the updater in init(). Tests derive their own delays from these
    // constants, so a changed value moves both sides together. The lengths used in the product are
    // pinned in productIntervals().
    static constexpr int RESPONSE_WAIT_MS = 1500;
    static constexpr int BOOTLOADER_CHECK_MS = 400;
    static constexpr int FINISH_WAIT_MS = 300;
    static constexpr int FINISH_RETRY_MS = 300;

    // Writes the package files that loadPackage() has the updater read back.
    PackageFiles m_files;
    std::unique_ptr<VirtualMidiBus> m_bus;
    // The ports the updated unit is plugged into. cleanup() detaches the unit from this pair, so a
    // test that moves the unit must change this field and keep the old pair itself.
    VirtualMidiBus::PortPair m_pair{};
    std::shared_ptr<SimulatedUnit> m_unit;
    std::unique_ptr<QtRtMIDI> m_link;
    std::unique_ptr<MidiDevice> m_device;
    std::unique_ptr<FirmwareUpdate> m_updater;
    // Signals of the updater in the order they came, one string for each: "progress ", "status "
    // or "error " with its value, "completed", or "log+ " and "log- " for the closing line of an
    // update that did or did not complete.
    QStringList m_events;
    // Upper bound for the block check in cleanup(). It stays 0 until a package is loaded, so a
    // block sent without one fails that check; a test that loads a package by another way than
    // loadPackage() must set it.
    unsigned int m_imageSize = 0;
    // The package without its header, which is what the unit should hold after a whole update.
    QByteArray m_storedImage;
};

using Version = SimulatedUnit::Version;
// Makes the types usable as data columns, which Qt Test stores in QVariant.
Q_DECLARE_METATYPE(SimulatedUnit::Version)
Q_DECLARE_METATYPE(SimulatedBootloader::Faults)

namespace
{

// Sub-commands, found at byte 6 of an update message. The value 0x02 is missing here because it
// marks the unit's answers, built in acceptedResponse().
constexpr uint8_t UPDATE_REQUEST = 0x00;
constexpr uint8_t UPDATE_DATA = 0x01;
constexpr uint8_t UPDATE_DONE = 0x03;
constexpr uint8_t UPDATE_CANCEL = 0x04;

// Reads a number spread over four bytes, lowest first, from index `at`. SysEx data bytes carry
// seven bits, so 512, being 4 × 128, travels as 00 04 00 00. The message must reach at least to
// index at + 3; nothing here checks it.
uint32_t read28(const std::vector<uint8_t>& m, size_t at)
{
    return QtRtMIDI::convert28To32Bit(uint32_t(m[at]) | (uint32_t(m[at + 1]) << 8) |
                                      (uint32_t(m[at + 2]) << 16) | (uint32_t(m[at + 3]) << 24));
}

// The same number taken from each message, in sending order. For update data, index 7 gives the
// block's position in the image and index 11 its length.
QList<uint32_t> fieldOf(const std::vector<std::vector<uint8_t>>& messages, size_t at)
{
    QList<uint32_t> values;
    for (const auto& m : messages)
        values.append(read28(m, at));
    return values;
}

// Byte 7 is the status, 0x7F for an accepted block, and the four bytes after it are a position,
// here 0. injectResponses() overwrites the status alone, so its position requests ask for byte 0.
std::vector<uint8_t> acceptedResponse(uint8_t sysexID)
{
    return {0xF0, 0x00, 0x01, 0x5B, sysexID, 0x20, 0x02, 0x7F, 0x00, 0x00, 0x00, 0x00, 0xF7};
}

} // namespace

void TestUpdate::initTestCase()
{
    // A failure here makes Qt Test skip the tests, which could not write their packages.
    QVERIFY(m_files.isValid());
}

void TestUpdate::init()
{
    m_bus = std::make_unique<VirtualMidiBus>();
    // Set before the link is constructed, so that the link opens its ports on the virtual bus and
    // not on the MIDI system of the machine.
    QtRtMIDI::setBackendFactory(m_bus->factory());
    m_pair = m_bus->addPortPair("Tessaro");
    m_link = std::make_unique<QtRtMIDI>();
    m_updater = std::make_unique<FirmwareUpdate>();
    // With the product's waits, a single lost answer would hold a test for 20 seconds.
    m_updater->setIntervals(FirmwareUpdate::Intervals{RESPONSE_WAIT_MS, BOOTLOADER_CHECK_MS,
                                                      FINISH_WAIT_MS, FINISH_RETRY_MS});
    m_updater->setMidiObj(m_link.get());
    m_events.clear();
    m_imageSize = 0;
    FirmwareUpdate* updater = m_updater.get();
    // The default formatting keeps six significant digits, so the float nearest to 512/1000 is
    // recorded as "progress 0.512" and can be compared as text.
    connect(updater, &FirmwareUpdate::progressChanged, this,
            [this](float p) { m_events << QStringLiteral("progress %1").arg(double(p)); });
    connect(updater, &FirmwareUpdate::statusChanged, this,
            [this](const QString& s) { m_events << QStringLiteral("status ") + s; });
    connect(updater, &FirmwareUpdate::updateCompleted, this,
            [this] { m_events << QStringLiteral("completed"); });
    connect(updater, &FirmwareUpdate::updateError, this,
            [this](const QString& e) { m_events << QStringLiteral("error ") + e; });
    // The flag becomes the sign after "log", which lets cleanup() tell a claimed completion from a
    // failure without reading the sentence.
    connect(updater, &FirmwareUpdate::updateFinished, this, [this](bool completed, const QString& l) {
        m_events << (completed ? QStringLiteral("log+ ") : QStringLiteral("log- ")) + l;
    });
}

// Whatever happened, no block reached past the end of the image, and
// completion was reported only for a unit that runs the package's version.
void TestUpdate::cleanup()
{
    // Lets messages still under way arrive first, so the checks below see the whole exchange. The
    // guard covers an init() that did not get as far as making the bus.
    if (m_bus)
        m_bus->waitIdle();
    // Four signs count as a claim of completion, and one is enough: the signal, the status text,
    // progress 2 or a "log+" line. "progress 1" is not among them, since it only says that the
    // last block was accepted.
    const bool claimed = m_events.contains(QStringLiteral("completed")) ||
                         m_events.contains(QStringLiteral("status Update complete")) ||
                         m_events.contains(QStringLiteral("progress 2")) ||
                         !m_events.filter(QRegularExpression("^log\\+ ")).isEmpty();
    // A claim must hold for the unit itself: out of its bootloader, image installed, and running
    // the major and minor version in the header of the package the updater has loaded.
    if (claimed) {
        QVERIFY2(m_unit && !m_unit->inBootloader(), "completion claimed for a unit in its bootloader");
        QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed);
        QCOMPARE(m_unit->version().major, m_updater->header().majorVersion);
        QCOMPARE(m_unit->version().minor, m_updater->header().minorVersion);
    }
    // Copied now, because sent() reads from the bus, which is destroyed below.
    const auto blocks = m_bus ? sent(UPDATE_DATA) : std::vector<std::vector<uint8_t>>{};
    // The updater holds plain pointers to the record and the link, and the record one to the link,
    // so they are destroyed in this order. The unit is detached while both it and the bus still
    // exist.
    m_updater.reset();
    m_device.reset();
    m_link.reset();
    if (m_unit)
        m_bus->detach(m_pair.output, m_unit);
    m_unit.reset();
    // The factory came from the bus, so it is taken out before the bus goes.
    QtRtMIDI::setBackendFactory({});
    m_bus.reset();
    // Checked after the teardown, because a failing check returns from this function at once and
    // would leave the objects standing.
    for (const auto& block : blocks) {
        const uint32_t position = read28(block, 7);
        const uint32_t length = read28(block, 11);
        // For an image of 1000 bytes the blocks are 0 + 512 and 512 + 488. The second ends exactly
        // at 1000, which is still allowed; an empty block or one above 512 bytes is not.
        QVERIFY(length >= 1 && length <= 512);
        QVERIFY2(position + length <= m_imageSize, "a block reaches past the image");
    }
}

// The unit on m_pair, which is pair `pairIndex` of the link's list.
void TestUpdate::connectUnit(Version version, bool inBootloader, unsigned int pairIndex)
{
    m_unit = SimulatedUnit::plugIn(*m_bus, m_pair, SYSEX_ID, "Tessaro", version);
    m_unit->setInBootloader(inBootloader);
    // Far below the 400 ms between bootloader checks, so a restart does not by itself make a check
    // miss the unit.
    m_unit->bootloader().setRestartTime(std::chrono::milliseconds(50));
    // The scan builds the link's list of pairs, so pairs a test needs must be on the bus before
    // this point.
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(pairIndex));
    m_link->setSysexID(SYSEX_ID);
    m_link->setCallbackMode(true);
    // 26 is the product number that loadPackage() also passes to loadFile(). startRefused() shows
    // that a record with another number is not updated.
    m_device = std::make_unique<MidiDevice>(26, SYSEX_ID);
    m_device->setDeviceIndex(pairIndex);
    m_device->setDisplayName("Tessaro");
    m_device->setMidiObj(m_link.get());
    // The record is filled in by hand, not read from the unit. 7.15.127 is the version that stands
    // for a unit in its bootloader, and it makes the updater skip the update request.
    m_device->setMajorVersion(inBootloader ? 7 : version.major);
    m_device->setMinorVersion(inBootloader ? 15 : version.minor);
    m_device->setPointVersion(inBootloader ? 127 : version.point);
    // Handed over last, once the record has its pair, name, link and version.
    m_updater->setMIDIDevice(m_device.get());
}

// Needs connectUnit() first, because it also prepares the unit's bootloader. The size sets the
// blocks: 1024 gives two full ones, 1500 gives 512, 512 and 476.
void TestUpdate::loadPackage(unsigned int size)
{
    const QByteArray package = PackageFiles::package(PackageFiles::image(size, size));
    const QString url = m_files.write(QStringLiteral("update.zkf"), package);
    QVERIFY(m_updater->loadFile(url, 26));
    // Comes after loadFile(), since it passes on the header the updater has just read. The unit
    // can then judge the image it receives by that header and key.
    m_unit->bootloader().setExpectedPackage(m_updater->header(), BTEAKey);
    m_imageSize = size;
    m_storedImage = package.mid(FirmwareFileHeader::SIZE);
}

// Messages of one update sub-command that the editor sent, in order. A send made to fail is not in
// the list; failedSend() relies on that when it counts blocks.
std::vector<std::vector<uint8_t>> TestUpdate::sent(uint8_t subCommand) const
{
    std::vector<std::vector<uint8_t>> messages;
    // The length check guards the two index reads and keeps out short messages such as the ID
    // request.
    for (const auto& m : m_bus->sentMessages())
        if (m.bytes.size() >= 8 && m.bytes[5] == 0x20 && m.bytes[6] == subCommand)
            messages.push_back(m.bytes);
    return messages;
}

void TestUpdate::setBootloaderFault(bool Faults::*fault, bool Faults::*second)
{
    // Starts from the defaults, so the flags of an earlier call are dropped.
    Faults faults;
    faults.*fault = true;
    if (second)
        faults.*second = true;
    m_unit->bootloader().setFaults(faults);
}

void TestUpdate::waitForEvent(const QString& event, int timeout)
{
    // Runs the event loop while it waits, which is what lets timers fire and the unit's answers
    // reach the updater. The text must match a whole entry: "error Update timed out" and "error
    // Update timed out." are different events.
    QTRY_VERIFY_WITH_TIMEOUT(m_events.contains(event), timeout);
}

// Until the one log line of the update has come, the finishing re-read included.
void TestUpdate::waitUntilFinished(int timeout)
{
    // The log line closes an update, whichever way it went. Exactly one must have come, and the
    // updater must be ready for another start.
    QTRY_VERIFY_WITH_TIMEOUT(!logLines().isEmpty(), timeout);
    QCOMPARE(logLines().size(), 1);
    QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);
}

// Sends of update messages of `subCommand` (update data: only the block at
// `position`, when given) fail as a port that went away does.
void TestUpdate::failSendsOf(uint8_t subCommand, int position)
{
    // The condition is asked about the messages sent from now on. The length is tested before the
    // position is read, since bytes 7 to 10 need not exist in a shorter message.
    m_bus->failSendsWhen(
        [subCommand, position](const std::vector<uint8_t>& m) {
            return m.size() >= 8 && m[5] == 0x20 && m[6] == subCommand &&
                   (position < 0 || (m.size() > 11 && read28(m, 7) == uint32_t(position)));
        },
        "send failed");
}

// Answers on the unit's behalf, all queued before the editor sees the first.
void TestUpdate::injectResponses(int count, uint8_t status)
{
    // Addressed with the unit's SysEx ID, without which the updater would ignore it, as
    // responseForAnotherUnitIgnored() shows.
    std::vector<uint8_t> response = acceptedResponse(SYSEX_ID);
    response[7] = status;
    for (int i = 0; i < count; ++i)
        m_bus->sendToEditor(m_pair.input, response);
    // Waits on the bus without running the event loop, so the caller decides when the updater gets
    // to handle the answers.
    m_bus->waitIdle();
}

// ---------------------------------------------------------------------------

namespace
{

// Sentences shared by the expected log lines. RETRY ends the failed and cancelled ones for a unit
// that still needs the update; declined() expects a different ending.
const QString IN_BOOTLOADER = QStringLiteral(
    "Tessaro is in its bootloader and cannot be used until its firmware is updated.");
const QString RETRY = QStringLiteral("Choose it again to retry the update.");

// Builds the expected line from the sentence on where the unit is. failedLine("Tessaro still runs
// firmware 1.0.0.") gives "log- Firmware update failed: Tessaro still runs firmware 1.0.0. Choose
// it again to retry the update."
QString failedLine(const QString& state)
{
    return QStringLiteral("log- Firmware update failed: ") + state + ' ' + RETRY;
}

} // namespace

// The product's own waits, as an updater nobody has shortened holds them.
void TestUpdate::productIntervals()
{
    // An updater of its own, because init() has already shortened the waits of m_updater.
    const FirmwareUpdate product;
    QCOMPARE(product.intervals().responseWaitMs, 20000);
    QCOMPARE(product.intervals().bootloaderCheckMs, 5000);
    QCOMPARE(product.intervals().finishWaitMs, 5000);
    QCOMPARE(product.intervals().finishRetryMs, 1000);
    QCOMPARE(FirmwareUpdate::BOOTLOADER_CHECKS, 2u);
    QCOMPARE(FirmwareUpdate::FINISH_READS, 6u);
    // Nine requests are served and the next one ends the update, which
    // tenthPositionRequestAborts() plays through.
    QCOMPARE(FirmwareUpdate::MAX_POSITION_REQUESTS, 9u);
}

void TestUpdate::wholeUpdate_data()
{
    // `events` is the full record of the update, compared entry by entry, so an additional or
    // reordered signal fails the row as well.
    QTest::addColumn<unsigned int>("size");
    QTest::addColumn<bool>("inBootloader");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<uint32_t>>("lengths");

    // Complete only once the unit, re-read, runs the new version.
    const QStringList tail{"progress 1", "status Waiting for the unit to start the new firmware",
                           "progress 2", "completed", "status Update complete",
                           "log+ Firmware updated to 1.1.1."};
    QTest::newRow("1024 bytes") << 1024u << false
                                << (QStringList{"progress 0", "status Entering bootloader",
                                                "status Waiting for device to be ready",
                                                "progress 0.5", "status Update in progress"} +
                                    tail)
                                << QList<uint32_t>{512, 512};
    // The second block carries the 488 bytes left over. Progress after the first is 512/1000, the
    // share of the image accepted so far.
    QTest::newRow("1000 bytes") << 1000u << false
                                << (QStringList{"progress 0", "status Entering bootloader",
                                                "status Waiting for device to be ready",
                                                "progress 0.512", "status Update in progress"} +
                                    tail)
                                << QList<uint32_t>{512, 488};
    // No "Entering bootloader" status here, and wholeUpdate() expects no update request either, as
    // the record already says 7.15.127.
    QTest::newRow("1024 bytes, unit already in its bootloader")
        << 1024u << true
        << (QStringList{"progress 0", "status Waiting for device to be ready", "progress 0.5",
                        "status Update in progress"} +
            tail)
        << QList<uint32_t>{512, 512};
}

void TestUpdate::wholeUpdate()
{
    QFETCH(unsigned int, size);
    QFETCH(bool, inBootloader);
    QFETCH(QStringList, events);
    QFETCH(QList<uint32_t>, lengths);

    connectUnit(Version{1, 0, 5}, inBootloader);
    loadPackage(size);
    m_updater->startUpdate();
    waitUntilFinished();
    QCOMPARE(m_events, events);

    // A unit already in its bootloader must not be asked to enter it.
    QCOMPARE(sent(UPDATE_REQUEST).size(), size_t(inBootloader ? 0 : 1));
    const auto blocks = sent(UPDATE_DATA);
    QCOMPARE(fieldOf(blocks, 7), (QList<uint32_t>{0, 512}));
    QCOMPARE(fieldOf(blocks, 11), lengths);
    // The size goes into the closing message in the same form as the positions, lowest byte first.
    // With seven bits a byte, 1000 is 7 × 128 + 104 and is sent as 68 07 00 00.
    const uint32_t carried = QtRtMIDI::convert32To28Bit(size);
    const std::vector<uint8_t> done{0xF0,
                                    0x00,
                                    0x01,
                                    0x5B,
                                    SYSEX_ID,
                                    0x20,
                                    0x03,
                                    uint8_t(carried),
                                    uint8_t(carried >> 8),
                                    uint8_t(carried >> 16),
                                    uint8_t(carried >> 24),
                                    0x01,
                                    0x01,
                                    0xF7};
    QCOMPARE(sent(UPDATE_DONE), std::vector<std::vector<uint8_t>>{done});

    // The record began at 1.0.5 or 7.15.127, so 1.1.1 shows that it was renewed by reading the
    // unit again.
    QCOMPARE(m_device->versionString(), QStringLiteral("1.1.1"));
    QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed);
    // Compared with the stored bytes of the package, so the blocks must arrive unchanged, complete
    // and in their places.
    const std::vector<uint8_t> held = m_unit->bootloader().image();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(held.data()), qsizetype(held.size())),
             m_storedImage);
    QVERIFY(sent(UPDATE_CANCEL).empty());
    // The re-read leaves the link on the unit it found again.
    QCOMPARE(m_link->selectedPair(), 0);
    QCOMPARE(m_link->sysexID(), SYSEX_ID);
}

void TestUpdate::builtInPackage()
{
    connectUnit(Version{1, 1, 0}, false);
    // This call also loads the built-in package, which is why the header can be read on the next
    // line and loadPackage() is not needed.
    QVERIFY(m_updater->deviceNeedsUpdate());
    m_imageSize = m_updater->header().dataSize;
    QCOMPARE(m_imageSize, 213708u);
    QSignalSpy progress(m_updater.get(), &FirmwareUpdate::progressChanged);

    m_updater->startUpdate();
    // A minute instead of the usual ten seconds, because several hundred blocks each wait for
    // their answer.
    waitForEvent(QStringLiteral("status Update complete"), 60000);
    QVERIFY(errors().isEmpty());
    // 213708 bytes make 417 full blocks, which cover 213504, and one last block of 204.
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(418));
    // One signal at the start, one after each of the first 417 blocks, then progress 1 and
    // progress 2. Index 417 is therefore the last value before 1, with 213504 bytes accepted.
    QCOMPARE(progress.count(), 1 + 417 + 2);
    QCOMPARE(qvariant_cast<float>(progress.at(417).at(0)), 213504.0f / 213708.0f);

    QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);
    QCOMPARE(m_device->versionString(), QStringLiteral("1.1.1"));
    const Version reported = m_unit->version();
    // Folds the three parts into one number: 1 × 10000 + 1 × 100 + 1 is 10101.
    QCOMPARE(reported.major * 10000 + reported.minor * 100 + reported.point, 10101);
    QVERIFY(!m_unit->inBootloader());

    // The unit holds exactly the package's image; a development build knows
    // what it deciphers to.
    const std::vector<uint8_t> held = m_unit->bootloader().image();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(held.data()), qsizetype(held.size())),
             QByteArray(reinterpret_cast<const char*>(m_updater->image()), 213708));
#ifdef TESSARO_DEVELOPMENT_FIRMWARE
    const std::vector<uint8_t> firmware = m_unit->bootloader().firmware();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(firmware.data()), qsizetype(firmware.size())),
             FirmwarePackager::syntheticImage(213708));
#endif
}

// Two checks without the bootloader end the update with an error of its own.
void TestUpdate::unitNeverEntersBootloader()
{
    connectUnit(Version{1, 0, 0}, false);
    setBootloaderFault(&Faults::neverEnter);
    loadPackage(1024);
    m_updater->startUpdate();
    // startUpdate() returns with the request sent and the update waiting, so the state can be read
    // before the event loop runs.
    QCOMPARE(m_updater->state(), FirmwareUpdate::EnteringBootloader);
    waitUntilFinished();
    // The whole record is compared, so the absence of a "Waiting for device to be ready" status is
    // part of what is tested.
    QCOMPARE(m_events, (QStringList{"progress 0", "status Entering bootloader",
                                    "error The unit did not enter its bootloader.",
                                    failedLine("Tessaro still runs firmware 1.0.0.")}));
    // No block may go to a unit that still runs its normal firmware, and with no transfer begun
    // there is nothing to tell it to abandon.
    QVERIFY(sent(UPDATE_DATA).empty());
    QVERIFY(sent(UPDATE_CANCEL).empty());
    QCOMPARE(m_device->versionString(), QStringLiteral("1.0.0"));
}

void TestUpdate::lostResponse_data()
{
    // Block numbers count from 0. The image of 1500 bytes has three, so 2 is the last one.
    QTest::addColumn<int>("block");
    QTest::newRow("first block") << 0;
    QTest::newRow("second block") << 1;
    QTest::newRow("last block") << 2;
}

// An answer lost on any block ends the update with the unit told to abandon
// it, left in its bootloader, and no completion.
void TestUpdate::lostResponse()
{
    QFETCH(int, block);
    connectUnit(Version{1, 0, 0}, true);
    Faults faults;
    faults.dropResponseToBlock = block;
    m_unit->bootloader().setFaults(faults);
    loadPackage(1500);
    m_updater->startUpdate();
    waitUntilFinished();
    QCOMPARE(errors(), QStringList{"error Update timed out"});
    QCOMPARE(m_events.last(), failedLine(IN_BOOTLOADER));
    // Losing the answer to block 1 leaves blocks 0 and 1 sent. The updater does not move on, nor
    // does it send the unanswered block again.
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(block + 1));
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));
    // Matters most for the last block: the whole image has gone out, yet without that answer the
    // unit must not be told the update is done.
    QVERIFY(sent(UPDATE_DONE).empty());
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
}

// An answer that comes after the editor gave up on it is not acted on.
void TestUpdate::lateResponse()
{
    connectUnit(Version{1, 0, 0}, true);
    Faults faults;
    // 2000 ms against a wait of 1500 ms, so the answer is certain to come after the timeout.
    faults.responseDelay = std::chrono::milliseconds(RESPONSE_WAIT_MS + 500);
    m_unit->bootloader().setFaults(faults);
    loadPackage(1024);
    m_updater->startUpdate();
    waitUntilFinished();
    // First the bus delivers the late answer, then the event loop runs for a moment so that the
    // updater could act on it. Checking without both would prove nothing.
    m_bus->waitIdle();
    QTest::qWait(100);
    QCOMPARE(errors(), QStringList{"error Update timed out"});
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(1));
    QVERIFY(sent(UPDATE_DONE).empty());
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
    QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);
}

void TestUpdate::newFirmwareStartsLate_data()
{
    QTest::addColumn<int>("startTimeMs");
    QTest::newRow("answers the first re-read") << 0;
    // 300 + 2 × 300 makes 900 ms of silence, well within the six reads the updater allows itself.
    QTest::newRow("silent for two re-reads") << FINISH_WAIT_MS + 2 * FINISH_RETRY_MS;
}

// The re-read is repeated while the unit restarts.
void TestUpdate::newFirmwareStartsLate()
{
    QFETCH(int, startTimeMs);
    connectUnit(Version{1, 0, 0}, true);
    Faults faults;
    faults.newFirmwareStartTime = std::chrono::milliseconds(startTimeMs);
    m_unit->bootloader().setFaults(faults);
    loadPackage(1024);
    m_updater->startUpdate();
    waitUntilFinished();
    QVERIFY(errors().isEmpty());
    // The last four entries, so nothing may follow the log line and nothing may come between the
    // confirmation and the end.
    QCOMPARE(m_events.mid(m_events.size() - 4),
             (QStringList{"progress 2", "completed", "status Update complete",
                          "log+ Firmware updated to 1.1.1."}));
}

void TestUpdate::newFirmwareNotConfirmed_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");
    // A unit that rejects the image or misses the closing message stays in its bootloader, so the
    // two rows end in the same line. In the rows below, the unit is silent or back on its old
    // version.
    QTest::newRow("image rejected") << "rejectImage" << failedLine(IN_BOOTLOADER);
    QTest::newRow("update done lost") << "dropUpdateDone" << failedLine(IN_BOOTLOADER);
    QTest::newRow("new firmware silent past every re-read")
        << "slowStart"
        << ("log- Firmware update failed: Tessaro did not answer. Check that it is connected, "
            "scan for devices and choose it again to retry the update.");
    QTest::newRow("old firmware starts again") << "oldFirmware"
                                               << failedLine("Tessaro still runs firmware 1.0.0.");
}

// Every block acknowledged and update done sent, but the unit does not run
// the package's version: never reported as complete.
void TestUpdate::newFirmwareNotConfirmed()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    connectUnit(Version{1, 0, 0}, true);
    Faults faults;
    faults.rejectImage = fault == "rejectImage";
    faults.dropUpdateDone = fault == "dropUpdateDone";
    // 300 + 6 × 300 + 3000 is 5100 ms, three seconds beyond the last re-read, so the unit cannot
    // answer in time on a slow machine either.
    if (fault == "slowStart")
        faults.newFirmwareStartTime = std::chrono::milliseconds(
            FINISH_WAIT_MS + int(FirmwareUpdate::FINISH_READS) * FINISH_RETRY_MS + 3000);
    m_unit->bootloader().setFaults(faults);
    // The unit takes the image as usual but then reports 1.0.0, so the version it gives is what
    // decides, not the fact that it restarted.
    if (fault == "oldFirmware")
        m_unit->bootloader().setInstalledVersion({1, 0, 0});
    loadPackage(1024);
    m_updater->startUpdate();
    waitUntilFinished();
    // The closing message did go out, which sets these cases apart from the ones that fail during
    // the transfer.
    QCOMPARE(sent(UPDATE_DONE).size(), size_t(1));
    QCOMPARE(errors(), QStringList{"error The unit did not start the new firmware."});
    QCOMPARE(m_events.last(), line);
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
    QVERIFY(!m_events.contains(QStringLiteral("progress 2")));
    QVERIFY(!m_events.contains(QStringLiteral("status Update complete")));
}

// A unit that answers every block twice: each block still goes out once.
void TestUpdate::duplicatedResponses()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::duplicateResponses);
    loadPackage(1500);
    m_updater->startUpdate();
    waitUntilFinished();
    QVERIFY(errors().isEmpty());
    // An answer counted twice would skip a block or send one again, and either would show in the
    // positions.
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), (QList<uint32_t>{0, 512, 1024}));
    QCOMPARE(sent(UPDATE_DONE).size(), size_t(1));
    QVERIFY(m_events.contains(QStringLiteral("completed")));
}

// Answers beyond the one a block is owed move nothing; an acceptance still
// advances by one block.
void TestUpdate::oneResponsePerBlock()
{
    connectUnit(Version{1, 0, 0}, true);
    // The unit still takes the blocks but keeps quiet, so the injected answers are the only ones
    // the updater gets.
    setBootloaderFault(&Faults::neverAnswerBlocks);
    loadPackage(1024);
    m_updater->startUpdate();
    QTRY_COMPARE(sent(UPDATE_DATA).size(), size_t(1));

    // One of the three answers block 0 and brings out block 512. The other two must not count for
    // block 512, or the update would be declared done.
    injectResponses(3);
    QTRY_COMPARE(sent(UPDATE_DATA).size(), size_t(2));
    // Gives the surplus answers time to do harm before the counts are checked again.
    QTest::qWait(100);
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), (QList<uint32_t>{0, 512}));
    QVERIFY(sent(UPDATE_DONE).empty());
    QCOMPARE(m_events.filter(QRegularExpression("^progress")), (QStringList{"progress 0", "progress 0.5"}));

    injectResponses(2, 0x01); // a position request (for 0) and a duplicate of it
    QTRY_COMPARE(sent(UPDATE_DATA).size(), size_t(3));
    QTest::qWait(100);
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), (QList<uint32_t>{0, 512, 0}));

    // From the repeated block 0, one acceptance leads to block 512 and the next to the closing
    // message. That makes four blocks in all, and the update still completes.
    injectResponses(1);
    QTRY_COMPARE(sent(UPDATE_DATA).size(), size_t(4));
    injectResponses(1);
    QTRY_COMPARE(sent(UPDATE_DONE).size(), size_t(1));
    waitUntilFinished();
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), (QList<uint32_t>{0, 512, 0, 512}));
    QVERIFY(m_events.contains(QStringLiteral("completed")));
}

// A 513-byte image, the second block's send failing, then two acceptances:
// the update stays failed and the unit is never told it is done.
void TestUpdate::responsesAfterFailedSendIgnored()
{
    connectUnit(Version{1, 0, 0}, true);
    // 513 bytes leave one byte for the second block, so a single acceptance too many would look
    // like the end of the image.
    loadPackage(513);
    failSendsOf(UPDATE_DATA, 512);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Error sending data"));
    // Two answers, enough to cover both blocks had they still been counted.
    injectResponses(2);
    waitUntilFinished();
    QVERIFY(sent(UPDATE_DONE).empty());
    QCOMPARE(errors(), QStringList{"error Error sending data"});
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
    // The unit itself took the first block and nothing after it, which confirms that the second
    // never reached it.
    QCOMPARE(m_unit->bootloader().blocksAccepted(), 1u);
    QCOMPARE(m_events.last(), failedLine(IN_BOOTLOADER));
}

void TestUpdate::positionRequestServed()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::positionRequestOnce);
    loadPackage(1000);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("status Update complete"));
    // The unit asks for block 0 again after its first arrival, so position 0 is sent twice and the
    // update then goes on as normal.
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), (QList<uint32_t>{0, 0, 512}));
    // A served request shows its position as progress and no status text.
    QCOMPARE(m_events.mid(0, 4), (QStringList{"progress 0", "status Waiting for device to be ready",
                                              "progress 0", "progress 0.512"}));
    QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed);
}

void TestUpdate::tenthPositionRequestAborts()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::positionRequestAlways);
    loadPackage(1024);
    m_updater->startUpdate();
    // With a full stop, this is the error for too many position requests. The one for a missing
    // answer has none.
    waitForEvent(QStringLiteral("error Update timed out."));
    m_bus->waitIdle();
    // The first send of block 0 and nine repeats. The tenth request is the one that is not served.
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), QList<uint32_t>(10, 0));
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));

    // Stopped in Sending with no timer: nothing more happens by itself.
    QTest::qWait(RESPONSE_WAIT_MS + 300);
    QCOMPARE(m_updater->state(), FirmwareUpdate::Sending);
    QCOMPARE(errors(), QStringList{QStringLiteral("error Update timed out.")});
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(10));

    // A late answer of the abandoned update is not acted on either.
    injectResponses(1);
    QTest::qWait(50);
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(10));
    QVERIFY(sent(UPDATE_DONE).empty());

    // Cancel then re-reads the unit; the unit was told once.
    m_updater->cancelUpdate();
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
    waitUntilFinished();
    // The unit was told to abandon the update when it was stopped, and cancelling must not tell it
    // again.
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));
    QCOMPARE(m_events.last(), failedLine(IN_BOOTLOADER));
}

void TestUpdate::positionAtImageEnd()
{
    connectUnit(Version{1, 0, 0}, true);
    // The unit answers the first block by asking for a position where the image has no more bytes.
    // Serving that would send a block beyond the end.
    setBootloaderFault(&Faults::positionPastEnd);
    loadPackage(1024);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Bad update position request."));
    m_bus->waitIdle();
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(1));
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));
    QCOMPARE(m_updater->state(), FirmwareUpdate::Sending);

    // The bad position is never treated as progress towards completion.
    injectResponses(1);
    QTest::qWait(50);
    QVERIFY(sent(UPDATE_DONE).empty());
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
}

void TestUpdate::failedSend_data()
{
    QTest::addColumn<int>("subCommand");
    QTest::addColumn<int>("position");
    // Blocks that went out before the failing send. The image of 1500 bytes has blocks at 0, 512
    // and 1024, so a failure at 1024 leaves two sent and a failure of the closing message leaves
    // three.
    QTest::addColumn<int>("blocksSent");
    QTest::addColumn<QString>("line");

    const QString oldFirmware = failedLine("Tessaro still runs firmware 1.0.0.");
    // If the request itself fails, the unit never leaves its firmware, so this line names the
    // version while the others speak of the bootloader.
    QTest::newRow("update request") << int(UPDATE_REQUEST) << -1 << 0 << oldFirmware;
    QTest::newRow("first block") << int(UPDATE_DATA) << 0 << 0 << failedLine(IN_BOOTLOADER);
    QTest::newRow("second block") << int(UPDATE_DATA) << 512 << 1 << failedLine(IN_BOOTLOADER);
    QTest::newRow("last block") << int(UPDATE_DATA) << 1024 << 2 << failedLine(IN_BOOTLOADER);
    QTest::newRow("update done") << int(UPDATE_DONE) << -1 << 3 << failedLine(IN_BOOTLOADER);
}

// Whichever send fails ends the update at once with its error, which no
// later status text covers.
void TestUpdate::failedSend()
{
    QFETCH(int, subCommand);
    QFETCH(int, position);
    QFETCH(int, blocksSent);
    QFETCH(QString, line);

    connectUnit(Version{1, 0, 0}, false);
    loadPackage(1500);
    failSendsOf(uint8_t(subCommand), position);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Error sending data"));
    // Read right after the error, while the updater still waits 300 ms before it reads the unit
    // again. Nothing may have been recorded behind the error yet.
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
    const QStringList afterError =
        m_events.mid(m_events.indexOf(QStringLiteral("error Error sending data")));
    QCOMPARE(afterError, QStringList{"error Error sending data"});
    waitUntilFinished();
    QCOMPARE(errors(), QStringList{"error Error sending data"});
    QCOMPARE(m_events.last(), line);
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(blocksSent));
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
    QCOMPARE(m_unit->bootloader().outcome() == SimulatedBootloader::Outcome::Installed, false);
}

void TestUpdate::responseForAnotherUnitIgnored()
{
    connectUnit(Version{1, 0, 0}, true);
    // The unit answers under another SysEx ID. To the updater that counts as no answer, so the
    // block times out.
    setBootloaderFault(&Faults::otherSysexID);
    loadPackage(1024);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Update timed out"));
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(1));
    QCOMPARE(m_events.filter(QStringLiteral("progress")), QStringList{"progress 0"});
}

void TestUpdate::responseWhileEnteringBootloaderIgnored()
{
    connectUnit(Version{1, 0, 0}, false);
    setBootloaderFault(&Faults::neverEnter);
    loadPackage(1024);
    m_updater->startUpdate();
    injectResponses(1);
    // Short enough to stay before the first bootloader check at 400 ms, so the state can only have
    // changed through the injected answer.
    QTest::qWait(50);
    QCOMPARE(m_updater->state(), FirmwareUpdate::EnteringBootloader);
    QVERIFY(sent(UPDATE_DATA).empty());
    QVERIFY(sent(UPDATE_DONE).empty());
}

void TestUpdate::startTwice()
{
    connectUnit(Version{1, 0, 0}, false);
    loadPackage(1024);
    m_updater->startUpdate();
    // Called before the event loop has run, so the first update is certainly still going. The
    // second call must neither send another request nor reset the progress.
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("status Update complete"));
    QCOMPARE(sent(UPDATE_REQUEST).size(), size_t(1));
    QCOMPARE(m_events.count(QStringLiteral("progress 0")), 1);
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(2));
}

void TestUpdate::startRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("no image") << QStringLiteral("no image");
    QTest::newRow("no unit") << QStringLiteral("no unit");
    QTest::newRow("unit of another product") << QStringLiteral("other product");
    QTest::newRow("image lost to a failed load") << QStringLiteral("failed load");
}

void TestUpdate::startRefused()
{
    QFETCH(QString, setup);
    connectUnit(Version{1, 0, 0}, false);
    if (setup != QLatin1String("no image"))
        loadPackage(1024);
    // Same SysEx ID as the unit, with only the product number differing, so that is what the
    // refusal rests on.
    MidiDevice other{25, SYSEX_ID};
    if (setup == QLatin1String("no unit"))
        m_updater->setMIDIDevice(nullptr);
    if (setup == QLatin1String("other product"))
        m_updater->setMIDIDevice(&other);
    // A valid package was loaded just before. The failed load must drop it, not leave the earlier
    // image ready to be sent.
    if (setup == QLatin1String("failed load"))
        QVERIFY(!m_updater->loadFile(QStringLiteral("qrc:/firmware/absent.zkf"), 26));
    // Preparing a case may record events of its own, such as the error of the failed load, and
    // those are not what is tested.
    m_events.clear();

    m_updater->startUpdate();
    m_bus->waitIdle();
    QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);
    QVERIFY(m_events.isEmpty());
    QVERIFY(m_bus->sentMessages().empty() || sent(UPDATE_REQUEST).empty());
    QVERIFY(sent(UPDATE_DATA).empty());
}

void TestUpdate::cancel_data()
{
    QTest::addColumn<QString>("state");
    // Cancel messages caused by cancelUpdate() itself. A stopped or timed-out update has already
    // sent one, so its row expects 0.
    QTest::addColumn<int>("cancels");
    QTest::addColumn<QString>("line");

    const QString cancelled = QStringLiteral("log- Firmware update cancelled: ");
    QTest::newRow("Idle") << "Idle" << 0 << QString();
    QTest::newRow("EnteringBootloader")
        << "EnteringBootloader" << 1 << cancelled + "Tessaro still runs firmware 1.0.0. " + RETRY;
    QTest::newRow("Sending") << "Sending" << 1 << cancelled + IN_BOOTLOADER + ' ' + RETRY;
    QTest::newRow("Sending, stopped by a bad position request")
        << "Halted" << 0 << failedLine(IN_BOOTLOADER);
    QTest::newRow("Finishing after a failure") << "Failed" << 0 << failedLine(IN_BOOTLOADER);
    // Every block has been accepted by now, so cancelling changes nothing for the unit and the
    // update is still reported as completed.
    QTest::newRow("Finishing, waiting for the new firmware")
        << "Waiting" << 0 << QStringLiteral("log+ Firmware updated to 1.1.1.");
}

// Cancel in every state ends in one log line that says where the unit is;
// the unit is told to abandon the update only while blocks may still come.
void TestUpdate::cancel()
{
    QFETCH(QString, state);
    QFETCH(int, cancels);
    QFETCH(QString, line);
    // Only these two cases start from normal firmware. In the others the unit begins in its
    // bootloader, so blocks go out at once.
    connectUnit(Version{1, 0, 0}, state != "Idle" && state != "EnteringBootloader");
    loadPackage(1024);
    Faults faults;
    faults.neverEnter = state == "EnteringBootloader";
    faults.neverAnswerBlocks = state == "Sending" || state == "Failed";
    faults.positionPastEnd = state == "Halted";
    // One second keeps the unit silent when cancel arrives, and is still well inside the re-reads,
    // which go on for about two seconds.
    faults.newFirmwareStartTime = std::chrono::milliseconds(state == "Waiting" ? 1000 : 0);
    m_unit->bootloader().setFaults(faults);
    if (state != "Idle")
        m_updater->startUpdate();
    if (state == "Halted")
        waitForEvent(QStringLiteral("error Bad update position request."));
    if (state == "Failed")
        waitForEvent(QStringLiteral("error Update timed out"));
    if (state == "Waiting")
        waitForEvent(QStringLiteral("status Waiting for the unit to start the new firmware"));
    m_bus->waitIdle();
    // Counted beforehand, so a cancel message sent by the failure itself is not credited to
    // cancelUpdate().
    const size_t cancelsBefore = sent(UPDATE_CANCEL).size();

    m_updater->cancelUpdate();
    m_bus->waitIdle();
    QCOMPARE(sent(UPDATE_CANCEL).size() - cancelsBefore, size_t(cancels));
    // With no update under way, cancelling leaves no trace, not even a log line, so the wait below
    // would not end.
    if (state == "Idle") {
        QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);
        QVERIFY(m_events.isEmpty());
        return;
    }
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
    waitUntilFinished();
    QCOMPARE(m_events.last(), line);
    QCOMPARE(m_events.contains(QStringLiteral("completed")), state == "Waiting");
}

// "Update Needed" answered with Cancel: one line on the unit as it is.
void TestUpdate::declined()
{
    connectUnit(Version{1, 0, 4}, false);
    m_updater->declineUpdate();
    QCOMPARE(m_events, QStringList{"log- Firmware update declined: Tessaro still runs firmware "
                                   "1.0.4. Choose it again to update it."});
    m_events.clear();
    // Only the record changes; the unit goes on running 1.0.4. The second line therefore shows
    // that the text comes from the record.
    m_device->setMajorVersion(7);
    m_device->setMinorVersion(15);
    m_device->setPointVersion(127);
    m_updater->declineUpdate();
    QCOMPARE(m_events, QStringList{"log- Firmware update declined: " + IN_BOOTLOADER +
                                   " Choose it again to update it."});
    // Declining must not touch the unit, not even to ask for its version.
    QVERIFY(m_bus->sentMessages().empty());
}

void TestUpdate::reReadLeavesChosenUnitConnected_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("update cancelled") << false;
    QTest::newRow("update completing") << true;
}

// While the updated unit is re-read, the user chooses another unit: the
// re-read still reaches the updated one, and afterwards the link is where
// the user put it, on the other unit's ports and SysEx ID.
void TestUpdate::reReadLeavesChosenUnitConnected()
{
    QFETCH(bool, complete);
    // Added and plugged in before connectUnit(), whose scan has to find both pairs. The other unit
    // becomes index 1.
    const VirtualMidiBus::PortPair otherPair = m_bus->addPortPair("Tessaro 2");
    auto other = SimulatedUnit::plugIn(*m_bus, otherPair, 9, "Other", Version{1, 1, 1});
    connectUnit(Version{1, 0, 0}, false);
    loadPackage(1024);
    // The update's own wait before the re-read leaves time to choose.
    m_updater->setIntervals(FirmwareUpdate::Intervals{RESPONSE_WAIT_MS, BOOTLOADER_CHECK_MS,
                                                      4000, FINISH_RETRY_MS});
    if (!complete)
        setBootloaderFault(&Faults::neverAnswerBlocks);
    m_updater->startUpdate();
    if (complete)
        waitForEvent(QStringLiteral("status Waiting for the unit to start the new firmware"));
    else
        QTRY_COMPARE(sent(UPDATE_DATA).size(), size_t(1));
    if (!complete)
        m_updater->cancelUpdate();
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);

    // The selector connects the other unit and hands it to the updater.
    QVERIFY(m_link->selectPort(1));
    m_link->setSysexID(9);
    MidiDevice otherRecord{26, 9};
    otherRecord.setMidiObj(m_link.get());
    otherRecord.setDeviceIndex(1);
    // The updater now has a different current unit, yet the running update must keep to the record
    // it started with.
    m_updater->setMIDIDevice(&otherRecord);

    waitUntilFinished();
    QCOMPARE(m_events.contains(QStringLiteral("completed")), complete);
    // The record of the updated unit is the one renewed. After cancelling it reads 7.15.127, since
    // the unit had already entered its bootloader.
    QCOMPARE(m_device->versionString(),
             complete ? QStringLiteral("1.1.1") : QStringLiteral("7.15.127"));
    QCOMPARE(m_link->selectedPair(), 1);
    QCOMPARE(m_link->sysexID(), uint8_t(9));
    // Cleared so that the request below is the single message left. Its port and its SysEx ID at
    // byte 4 show where the link really points.
    m_bus->clearSentMessages();
    QVERIFY(m_link->sendGlobalsReq());
    const auto sentNow = m_bus->sentMessages();
    QCOMPARE(sentNow.size(), size_t(1));
    QCOMPARE(sentNow.front().port, std::string("Tessaro 2"));
    QCOMPARE(sentNow.front().bytes[4], uint8_t(9));
    // The record is local to this test, so the updater must let go of it before it is destroyed.
    m_updater->setMIDIDevice(nullptr);
    // cleanup() detaches only the unit in m_unit.
    m_bus->detach(otherPair.output, other);
}

void TestUpdate::deviceNeedsUpdate_data()
{
    QTest::addColumn<int>("productID");
    QTest::addColumn<int>("sysexID");
    QTest::addColumn<Version>("version");
    QTest::addColumn<bool>("needed");

    QTest::newRow("1.1.0") << 26 << 5 << Version{1, 1, 0} << true;
    QTest::newRow("1.0.5") << 26 << 5 << Version{1, 0, 5} << true;
    QTest::newRow("0.9.0") << 26 << 5 << Version{0, 9, 0} << true;
    // The built-in package is 1.1.1, so plain comparison would call 7.15.127 newer. It is needed
    // all the same, while 7.15.126 just below is treated as an ordinary newer version.
    QTest::newRow("bootloader 7.15.127") << 26 << 5 << Version{7, 15, 127} << true;
    QTest::newRow("1.1.1") << 26 << 5 << Version{1, 1, 1} << false;
    QTest::newRow("1.2.0") << 26 << 5 << Version{1, 2, 0} << false;
    QTest::newRow("2.0.0") << 26 << 5 << Version{2, 0, 0} << false;
    QTest::newRow("7.15.126, not the bootloader") << 26 << 5 << Version{7, 15, 126} << false;
    QTest::newRow("another product") << 25 << 5 << Version{1, 0, 0} << false;
    QTest::newRow("SysEx ID 255") << 26 << 255 << Version{1, 0, 0} << false;
}

void TestUpdate::deviceNeedsUpdate()
{
    QFETCH(int, productID);
    QFETCH(int, sysexID);
    QFETCH(Version, version);
    QFETCH(bool, needed);

    // Without a record the answer is no.
    QVERIFY(!m_updater->deviceNeedsUpdate());
    MidiDevice device{uint8_t(productID), uint8_t(sysexID)};
    device.setMajorVersion(version.major);
    device.setMinorVersion(version.minor);
    device.setPointVersion(version.point);
    m_updater->setMIDIDevice(&device);
    QSignalSpy errors(m_updater.get(), &FirmwareUpdate::updateError);
    QCOMPARE(m_updater->deviceNeedsUpdate(), needed);
    // A needed update has the built-in package loaded and checked.
    QCOMPARE(m_updater->hasImage(), needed);
    QCOMPARE(errors.count(), 0);
    m_updater->setMIDIDevice(nullptr);
}

void TestUpdate::faultMatrix_data()
{
    QTest::addColumn<Faults>("faults");
    // How many ID requests the unit leaves unanswered, counted from the first. The bootloader
    // checks use them up before the re-reads do.
    QTest::addColumn<int>("idRequestsIgnored");
    QTest::addColumn<bool>("inBootloader");
    QTest::addColumn<QString>("failing");  // sends that fail
    QTest::addColumn<QString>("cancelAt"); // when the user cancels
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QList<uint32_t>>("blocks"); // positions of the blocks that went out
    QTest::addColumn<int>("cancels");
    QTest::addColumn<int>("dones");
    QTest::addColumn<QString>("line");

    const QString updated = QStringLiteral("log+ Firmware updated to 1.1.1.");
    const QString failedInBootloader = failedLine(IN_BOOTLOADER);
    const QString cancelledInBootloader =
        QStringLiteral("log- Firmware update cancelled: ") + IN_BOOTLOADER + ' ' + RETRY;
    const QString silent = QStringLiteral(
        "log- Firmware update failed: Tessaro did not answer. Check that it is connected, scan "
        "for devices and choose it again to retry the update.");
    const QList<uint32_t> all{0, 512, 1024};
    const QStringList none;
    const QStringList timedOut{"error Update timed out"};
    const QStringList notEntered{"error The unit did not enter its bootloader."};
    const QStringList sendFailed{"error Error sending data"};
    const std::chrono::milliseconds pastTheWait(RESPONSE_WAIT_MS + 500);
    // Reused from row to row. It is reset at the start of a group, and within a group a row keeps
    // what the one before it set.
    Faults f;

    // Answers lost.
    QTest::newRow("first bootloader check unanswered")
        << Faults{} << 1 << false << "" << "" << none << all << 0 << 1 << updated;
    // The unit did enter its bootloader but stayed silent when asked. The error speaks of what the
    // checks saw, while the log line gives what the later re-read found.
    QTest::newRow("both bootloader checks unanswered")
        << Faults{} << 2 << false << "" << "" << notEntered << QList<uint32_t>{} << 0 << 0
        << failedInBootloader;
    f = {};
    // The ignored request is the first re-read, since a unit already in its bootloader gets no
    // checks. The next one is answered.
    f.dropResponseToBlock = 1;
    QTest::newRow("first re-read after a lost answer unanswered")
        << f << 1 << true << "" << "" << timedOut << QList<uint32_t>{0, 512} << 1 << 0
        << failedInBootloader;

    // Answers late.
    f = {};
    // 375 ms for each answer against a wait of 1500 ms.
    f.responseDelay = std::chrono::milliseconds(RESPONSE_WAIT_MS / 4);
    QTest::newRow("every answer late, within the wait")
        << f << 0 << true << "" << "" << none << all << 0 << 1 << updated;
    f.responseDelay = pastTheWait;
    // Limits the delay to one block, so the blocks before it are answered in time.
    f.lateResponseToBlock = 1;
    QTest::newRow("second block answered past the wait")
        << f << 0 << true << "" << "" << timedOut << QList<uint32_t>{0, 512} << 1 << 0
        << failedInBootloader;
    f.lateResponseToBlock = 2;
    QTest::newRow("last block answered past the wait")
        << f << 0 << true << "" << "" << timedOut << all << 1 << 0 << failedInBootloader;

    // Blocks refused: the unit asks for them again.
    f = {};
    // Block 1 starts at 512, so 512 appears twice and the transfer goes on from there.
    f.positionRequestForBlock = 1;
    QTest::newRow("second block asked for again")
        << f << 0 << true << "" << "" << none << QList<uint32_t>{0, 512, 512, 1024} << 0 << 1
        << updated;
    f.positionRequestForBlock = 2;
    QTest::newRow("last block asked for again")
        << f << 0 << true << "" << "" << none << QList<uint32_t>{0, 512, 1024, 1024} << 0 << 1
        << updated;

    // Sends that fail.
    f = {};
    f.positionRequestForBlock = 1;
    // The first send of 512 goes through and the repeat fails, so the list shows 512 once.
    QTest::newRow("block asked for again not sent")
        << f << 0 << true << "second send of 512" << "" << sendFailed << QList<uint32_t>{0, 512}
        << 1 << 0 << failedInBootloader;
    f = {};
    f.dropResponseToBlock = 1;
    // The cancel message is lost, so none is counted. The timeout is still the only error
    // reported, and the unit is still read again.
    QTest::newRow("update cancel not sent")
        << f << 0 << true << "update cancel" << "" << timedOut << QList<uint32_t>{0, 512} << 0
        << 0 << failedInBootloader;
    QTest::newRow("bootloader checks not sent")
        << Faults{} << 0 << false << "ID request" << "" << notEntered << QList<uint32_t>{} << 0
        << 0 << silent;
    // Blocks and closing message go through, but the question whether the new firmware runs cannot
    // be asked, so completion must not be claimed.
    QTest::newRow("re-read after every block not sent")
        << Faults{} << 0 << true << "ID request" << ""
        << QStringList{"error The unit did not start the new firmware."} << all << 0 << 1
        << silent;

    // Cancelled.
    QTest::newRow("cancelled while the unit enters its bootloader")
        << Faults{} << 0 << false << "" << "entering" << none << QList<uint32_t>{} << 1 << 0
        << cancelledInBootloader;
    f = {};
    f.responseDelay = std::chrono::milliseconds(500);
    QTest::newRow("cancelled with the first block's answer on its way")
        << f << 0 << true << "" << "first block" << none << QList<uint32_t>{0} << 1 << 0
        << cancelledInBootloader;
}

// Each row ends in one log line that says what the unit now is, with the
// unit record (which the selector shows) agreeing with the unit whenever
// it answered; cleanup() checks that no completion is claimed falsely.
void TestUpdate::faultMatrix()
{
    QFETCH(Faults, faults);
    QFETCH(int, idRequestsIgnored);
    QFETCH(bool, inBootloader);
    QFETCH(QString, failing);
    QFETCH(QString, cancelAt);
    QFETCH(QStringList, errors);
    QFETCH(QList<uint32_t>, blocks);
    QFETCH(int, cancels);
    QFETCH(int, dones);
    QFETCH(QString, line);

    connectUnit(Version{1, 0, 0}, inBootloader);
    loadPackage(1500);
    m_unit->bootloader().setFaults(faults);
    // Faults in answering ID requests belong to the unit as a whole and are set apart from those
    // of its bootloader.
    SimulatedUnit::Faults unitFaults;
    unitFaults.idRequestsIgnored = idRequestsIgnored;
    m_unit->setFaults(unitFaults);
    if (failing == QLatin1String("update cancel"))
        failSendsOf(UPDATE_CANCEL);
    // The ID request has six bytes, and failSendsOf() looks only at messages of eight or more, so
    // it needs a condition of its own.
    if (failing == QLatin1String("ID request"))
        m_bus->failSendsWhen(
            [](const std::vector<uint8_t>& m) { return m.size() == 6 && m[4] == 0x03; },
            "send failed");
    if (failing == QLatin1String("second send of 512")) {
        // Shared and not held in the condition itself, so that copies of the condition count
        // together.
        auto sends = std::make_shared<std::atomic<int>>(0);
        m_bus->failSendsWhen(
            [sends](const std::vector<uint8_t>& m) {
                // The count comes last in the chain, so it rises only for blocks at 512. It
                // reaches 2 on the repeat, and that send alone fails.
                return m.size() > 11 && m[5] == 0x20 && m[6] == UPDATE_DATA &&
                       read28(m, 7) == 512 && ++*sends == 2;
            },
            "send failed");
    }

    m_updater->startUpdate();
    if (cancelAt == QLatin1String("entering")) {
        QCOMPARE(m_updater->state(), FirmwareUpdate::EnteringBootloader);
        m_updater->cancelUpdate();
    }
    if (cancelAt == QLatin1String("first block")) {
        QTRY_COMPARE(sent(UPDATE_DATA).size(), size_t(1));
        m_updater->cancelUpdate();
    }
    waitUntilFinished(30000);
    // Answers still on their way when the update ended move nothing.
    m_bus->waitIdle();
    QCoreApplication::processEvents();
    QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);

    // The local `errors` holds the expected list, so the member function needs `this`.
    QCOMPARE(this->errors(), errors);
    QCOMPARE(m_events.last(), line);
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), blocks);
    QCOMPARE(int(sent(UPDATE_CANCEL).size()), cancels);
    QCOMPARE(int(sent(UPDATE_DONE).size()), dones);
    // A unit that did not answer could not renew its record, so there is nothing to compare for
    // those rows.
    if (!line.contains(QLatin1String("did not answer"))) {
        QCOMPARE(m_device->versionIsBootloader(), m_unit->inBootloader());
        if (!m_unit->inBootloader()) {
            const Version v = m_unit->version();
            QCOMPARE(m_device->versionString(),
                     QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.point));
        }
    }
}

void TestUpdate::unitBesideAnotherWithItsId_data()
{
    QTest::addColumn<bool>("inBootloader");
    QTest::addColumn<bool>("rejectImage");
    QTest::addColumn<QString>("line");
    QTest::newRow("enters its bootloader and takes the image")
        << false << false << QStringLiteral("log+ Firmware updated to 1.1.1.");
    QTest::newRow("image rejected") << true << true << failedLine(IN_BOOTLOADER);
}

// Two units of one SysEx ID (as two fresh ones have), the one on the first
// pair already current: the checks and the re-read must hear the unit being
// updated, on its own pair, not the other one.
void TestUpdate::unitBesideAnotherWithItsId()
{
    QFETCH(bool, inBootloader);
    QFETCH(bool, rejectImage);
    QFETCH(QString, line);
    // Kept because m_pair is about to move to the second pair, and the unit on the first has to be
    // detached at the end.
    const VirtualMidiBus::PortPair firstPair = m_pair;
    // It answers the same SysEx ID with 1.1.1. Were it heard instead, the checks would miss the
    // bootloader and the rejected image would pass for a completed update.
    auto current = SimulatedUnit::plugIn(*m_bus, firstPair, SYSEX_ID, "Current", Version{1, 1, 1});
    m_pair = m_bus->addPortPair("Tessaro 2");
    connectUnit(Version{1, 0, 0}, inBootloader, 1);
    loadPackage(1024);
    Faults faults;
    faults.rejectImage = rejectImage;
    m_unit->bootloader().setFaults(faults);

    m_updater->startUpdate();
    waitUntilFinished();
    QCOMPARE(m_events.last(), line);
    // The updated unit keeps its place in the list, and the link is left on its pair.
    QCOMPARE(m_device->deviceIndex(), 1u);
    QCOMPARE(m_link->selectedPair(), 1);
    QCOMPARE(m_device->versionIsBootloader(), m_unit->inBootloader());
    QCOMPARE(current->bootloader().blocksAccepted(), 0u);
    m_bus->detach(firstPair.output, current);
}

// The record still says bootloader (an update retried while the last one's
// unit restarted into its new firmware): the blocks go unanswered, and the
// line says the unit needs nothing, rather than to retry.
void TestUpdate::recordStillInBootloaderForACurrentUnit()
{
    connectUnit(Version{1, 1, 1}, false);
    // Only the record is changed, so it contradicts the unit, which runs 1.1.1. The updater goes
    // by the record, skips the request and sends the first block.
    m_device->setMajorVersion(7);
    m_device->setMinorVersion(15);
    m_device->setPointVersion(127);
    loadPackage(1024);
    m_updater->startUpdate();
    waitUntilFinished();
    QCOMPARE(errors(), QStringList{"error Update timed out"});
    QCOMPARE(m_events.last(), QStringLiteral("log- Firmware update failed: Tessaro runs firmware "
                                             "1.1.1. It needs no update."));
    // The re-read after the timeout corrects the record.
    QCOMPARE(m_device->versionString(), QStringLiteral("1.1.1"));
}

// Runs without a GUI, but still with the application object whose event loop the timers and the
// waiting macros need.
QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
