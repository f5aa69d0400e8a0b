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

#include <memory>

// Whole firmware updates against the simulated unit, through the device link
// and the virtual bus, which delivers the unit's answers from its own thread.
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeUpdate_data();
    void wholeUpdate();
    void builtInPackage();
    void unitNeverEntersBootloader();
    void lostResponse();
    void positionRequestServed();
    void tenthPositionRequestAborts();
    void positionAtImageEnd();
    void failedSend();
    void responseForAnotherUnitIgnored();
    void responseWhileEnteringBootloaderIgnored();
    void startTwice();
    void startRefused_data();
    void startRefused();
    void cancel_data();
    void cancel();
    void deviceNeedsUpdate_data();
    void deviceNeedsUpdate();

private:
    void connectUnit(SimulatedUnit::Version version, bool inBootloader);
    void loadPackage(unsigned int size);
    std::vector<std::vector<uint8_t>> sent(uint8_t subCommand) const;
    void waitForEvent(const QString& event, int timeout = 10000);
    using Faults = SimulatedBootloader::Faults;
    void setBootloaderFault(bool Faults::*fault, bool Faults::*second = nullptr);

    static constexpr uint8_t SYSEX_ID = 5;
    static constexpr int RESPONSE_WAIT_MS = 1500;
    static constexpr int BOOTLOADER_CHECK_MS = 400;
    static constexpr int FINISH_WAIT_MS = 300;

    PackageFiles m_files;
    std::unique_ptr<VirtualMidiBus> m_bus;
    VirtualMidiBus::PortPair m_pair{};
    std::shared_ptr<SimulatedUnit> m_unit;
    std::unique_ptr<QtRtMIDI> m_link;
    std::unique_ptr<MidiDevice> m_device;
    std::unique_ptr<FirmwareUpdate> m_updater;
    QStringList m_events;
    unsigned int m_imageSize = 0;
    QByteArray m_storedImage;
};

using Version = SimulatedUnit::Version;
Q_DECLARE_METATYPE(SimulatedUnit::Version)

namespace
{

constexpr uint8_t UPDATE_REQUEST = 0x00;
constexpr uint8_t UPDATE_DATA = 0x01;
constexpr uint8_t UPDATE_DONE = 0x03;
constexpr uint8_t UPDATE_CANCEL = 0x04;

uint32_t read28(const std::vector<uint8_t>& m, size_t at)
{
    return QtRtMIDI::convert28To32Bit(uint32_t(m[at]) | (uint32_t(m[at + 1]) << 8) |
                                      (uint32_t(m[at + 2]) << 16) | (uint32_t(m[at + 3]) << 24));
}

QList<uint32_t> fieldOf(const std::vector<std::vector<uint8_t>>& messages, size_t at)
{
    QList<uint32_t> values;
    for (const auto& m : messages)
        values.append(read28(m, at));
    return values;
}

std::vector<uint8_t> acceptedResponse(uint8_t sysexID)
{
    return {0xF0, 0x00, 0x01, 0x5B, sysexID, 0x20, 0x02, 0x7F, 0x00, 0x00, 0x00, 0x00, 0xF7};
}

} // namespace

void TestUpdate::initTestCase()
{
    QVERIFY(m_files.isValid());
    FirmwareUpdate::setIntervalsForTesting(RESPONSE_WAIT_MS, BOOTLOADER_CHECK_MS, FINISH_WAIT_MS);
}

void TestUpdate::init()
{
    m_bus = std::make_unique<VirtualMidiBus>();
    QtRtMIDI::setBackendFactory(m_bus->factory());
    m_pair = m_bus->addPortPair("Tessaro");
    m_link = std::make_unique<QtRtMIDI>();
    m_updater = std::make_unique<FirmwareUpdate>();
    m_updater->setMidiObj(m_link.get());
    m_events.clear();
    m_imageSize = 0;
    FirmwareUpdate* updater = m_updater.get();
    connect(updater, &FirmwareUpdate::progressChanged, this,
            [this](float p) { m_events << QStringLiteral("progress %1").arg(double(p)); });
    connect(updater, &FirmwareUpdate::statusChanged, this,
            [this](const QString& s) { m_events << QStringLiteral("status ") + s; });
    connect(updater, &FirmwareUpdate::updateCompleted, this,
            [this] { m_events << QStringLiteral("completed"); });
    connect(updater, &FirmwareUpdate::updateError, this,
            [this](const QString& e) { m_events << QStringLiteral("error ") + e; });
}

// Whatever happened, no block reached past the end of the image.
void TestUpdate::cleanup()
{
    if (m_bus)
        m_bus->waitIdle();
    const auto blocks = m_bus ? sent(UPDATE_DATA) : std::vector<std::vector<uint8_t>>{};
    m_updater.reset();
    m_device.reset();
    m_link.reset();
    if (m_unit)
        m_bus->detach(m_pair.output, m_unit);
    m_unit.reset();
    QtRtMIDI::setBackendFactory({});
    m_bus.reset();
    for (const auto& block : blocks) {
        const uint32_t position = read28(block, 7);
        const uint32_t length = read28(block, 11);
        QVERIFY(length >= 1 && length <= 512);
        QVERIFY2(position + length <= m_imageSize, "a block reaches past the image");
    }
}

void TestUpdate::connectUnit(Version version, bool inBootloader)
{
    m_unit = SimulatedUnit::plugIn(*m_bus, m_pair, SYSEX_ID, "Tessaro", version);
    m_unit->setInBootloader(inBootloader);
    m_unit->bootloader().setRestartTime(std::chrono::milliseconds(50));
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_link->setSysexID(SYSEX_ID);
    m_link->setCallbackMode(true);
    m_device = std::make_unique<MidiDevice>(26, SYSEX_ID);
    m_device->setMidiObj(m_link.get());
    m_device->setMajorVersion(inBootloader ? 7 : version.major);
    m_device->setMinorVersion(inBootloader ? 15 : version.minor);
    m_device->setPointVersion(inBootloader ? 127 : version.point);
    m_updater->setMIDIDevice(m_device.get());
}

void TestUpdate::loadPackage(unsigned int size)
{
    const QByteArray package = PackageFiles::package(PackageFiles::image(size, size));
    const QString url = m_files.write(QStringLiteral("update.zkf"), package);
    QVERIFY(m_updater->loadFile(url, 26));
    m_unit->bootloader().setExpectedPackage(m_updater->header(), BTEAKey);
    m_imageSize = size;
    m_storedImage = package.mid(FirmwareFileHeader::SIZE);
}

std::vector<std::vector<uint8_t>> TestUpdate::sent(uint8_t subCommand) const
{
    std::vector<std::vector<uint8_t>> messages;
    for (const auto& m : m_bus->sentMessages())
        if (m.bytes.size() >= 8 && m.bytes[5] == 0x20 && m.bytes[6] == subCommand)
            messages.push_back(m.bytes);
    return messages;
}

void TestUpdate::setBootloaderFault(bool Faults::*fault, bool Faults::*second)
{
    Faults faults;
    faults.*fault = true;
    if (second)
        faults.*second = true;
    m_unit->bootloader().setFaults(faults);
}

void TestUpdate::waitForEvent(const QString& event, int timeout)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_events.contains(event), timeout);
}

// ---------------------------------------------------------------------------

void TestUpdate::wholeUpdate_data()
{
    QTest::addColumn<unsigned int>("size");
    QTest::addColumn<bool>("inBootloader");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<uint32_t>>("lengths");

    const QStringList tail{"progress 2", "completed", "status Update complete"};
    QTest::newRow("1024 bytes") << 1024u << false
                                << (QStringList{"progress 0", "status Entering bootloader",
                                                "status Waiting for device to be ready",
                                                "progress 0.5", "status Update in progress"} +
                                    tail)
                                << QList<uint32_t>{512, 512};
    QTest::newRow("1000 bytes") << 1000u << false
                                << (QStringList{"progress 0", "status Entering bootloader",
                                                "status Waiting for device to be ready",
                                                "progress 0.512", "status Update in progress"} +
                                    tail)
                                << QList<uint32_t>{512, 488};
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
    waitForEvent(QStringLiteral("status Update complete"));
    QCOMPARE(m_events, events);

    QCOMPARE(sent(UPDATE_REQUEST).size(), size_t(inBootloader ? 0 : 1));
    const auto blocks = sent(UPDATE_DATA);
    QCOMPARE(fieldOf(blocks, 7), (QList<uint32_t>{0, 512}));
    QCOMPARE(fieldOf(blocks, 11), lengths);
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

    // Five seconds (here shortened) later the new version is read back.
    QTRY_COMPARE(m_updater->state(), FirmwareUpdate::Idle);
    QCOMPARE(m_device->versionString(), QStringLiteral("1.1.1"));
    QCOMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed);
    const std::vector<uint8_t> held = m_unit->bootloader().image();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(held.data()), qsizetype(held.size())),
             m_storedImage);
    QVERIFY(sent(UPDATE_CANCEL).empty());
}

void TestUpdate::builtInPackage()
{
    connectUnit(Version{1, 1, 0}, false);
    QVERIFY(m_updater->deviceNeedsUpdate());
    m_imageSize = m_updater->header().dataSize;
    QCOMPARE(m_imageSize, 213708u);
    QSignalSpy progress(m_updater.get(), &FirmwareUpdate::progressChanged);

    m_updater->startUpdate();
    waitForEvent(QStringLiteral("status Update complete"), 60000);
    QVERIFY(!m_events.join(',').contains(QStringLiteral("error")));
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(418));
    QCOMPARE(progress.count(), 1 + 417 + 1);
    QCOMPARE(qvariant_cast<float>(progress.at(417).at(0)), 213504.0f / 213708.0f);

    QTRY_COMPARE(m_updater->state(), FirmwareUpdate::Idle);
    QCOMPARE(m_device->versionString(), QStringLiteral("1.1.1"));
    const Version reported = m_unit->version();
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

void TestUpdate::unitNeverEntersBootloader()
{
    connectUnit(Version{1, 0, 0}, false);
    setBootloaderFault(&Faults::neverEnter);
    loadPackage(1024);
    m_updater->startUpdate();
    QCOMPARE(m_updater->state(), FirmwareUpdate::EnteringBootloader);
    QTRY_COMPARE_WITH_TIMEOUT(m_updater->state(), FirmwareUpdate::Finishing, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_updater->state(), FirmwareUpdate::Idle, 5000);
    QCOMPARE(m_events, (QStringList{"progress 0", "status Entering bootloader"}));
    QVERIFY(sent(UPDATE_DATA).empty());
    QVERIFY(sent(UPDATE_CANCEL).empty());
    QCOMPARE(m_device->versionString(), QStringLiteral("1.0.0"));
}

void TestUpdate::lostResponse()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::dropResponseOnce);
    loadPackage(1024);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Update timed out"));
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(1));
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
}

void TestUpdate::positionRequestServed()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::positionRequestOnce);
    loadPackage(1000);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("status Update complete"));
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), (QList<uint32_t>{0, 0, 512}));
    // A served request shows its position as progress and no status text.
    QCOMPARE(m_events.mid(0, 4), (QStringList{"progress 0", "status Waiting for device to be ready",
                                              "progress 0", "progress 0.512"}));
    QTRY_COMPARE(m_unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed);
}

void TestUpdate::tenthPositionRequestAborts()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::positionRequestAlways);
    loadPackage(1024);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Update timed out."));
    m_bus->waitIdle();
    QCOMPARE(fieldOf(sent(UPDATE_DATA), 7), QList<uint32_t>(10, 0));
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));

    // Stopped in Sending with no timer: nothing more happens by itself.
    QTest::qWait(RESPONSE_WAIT_MS + 300);
    QCOMPARE(m_updater->state(), FirmwareUpdate::Sending);
    QCOMPARE(m_events.filter(QStringLiteral("error")),
             QStringList{QStringLiteral("error Update timed out.")});
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(10));

    // A late answer of the abandoned update is not acted on either.
    m_bus->sendToEditor(m_pair.input, acceptedResponse(SYSEX_ID));
    m_bus->waitIdle();
    QTest::qWait(50);
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(10));
    QVERIFY(sent(UPDATE_DONE).empty());

    m_updater->cancelUpdate();
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
}

void TestUpdate::positionAtImageEnd()
{
    connectUnit(Version{1, 0, 0}, true);
    setBootloaderFault(&Faults::positionPastEnd);
    loadPackage(1024);
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Bad update position request."));
    m_bus->waitIdle();
    QCOMPARE(sent(UPDATE_DATA).size(), size_t(1));
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(1));
    QCOMPARE(m_updater->state(), FirmwareUpdate::Sending);

    // The bad position is never treated as progress towards completion.
    m_bus->sendToEditor(m_pair.input, acceptedResponse(SYSEX_ID));
    m_bus->waitIdle();
    QTest::qWait(50);
    QVERIFY(sent(UPDATE_DONE).empty());
    QVERIFY(!m_events.contains(QStringLiteral("completed")));
}

// The timer keeps the interval it had: here the bootloader check's, so the
// update times out at the next tick.
void TestUpdate::failedSend()
{
    connectUnit(Version{1, 0, 0}, false);
    loadPackage(1024);
    m_bus->failSendsWhen(
        [](const std::vector<uint8_t>& m) { return m.size() > 8 && m[5] == 0x20 && m[6] == 0x01; },
        "send failed");
    m_updater->startUpdate();
    waitForEvent(QStringLiteral("error Error sending data"));
    QCOMPARE(m_updater->state(), FirmwareUpdate::Sending);
    waitForEvent(QStringLiteral("error Update timed out"));
    QCOMPARE(m_events.filter(QStringLiteral("error")),
             (QStringList{"error Error sending data", "error Update timed out"}));
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
    QVERIFY(sent(UPDATE_DATA).empty());
}

void TestUpdate::responseForAnotherUnitIgnored()
{
    connectUnit(Version{1, 0, 0}, true);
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
    m_bus->sendToEditor(m_pair.input, acceptedResponse(SYSEX_ID));
    m_bus->waitIdle();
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
    MidiDevice other{25, SYSEX_ID};
    if (setup == QLatin1String("no unit"))
        m_updater->setMIDIDevice(nullptr);
    if (setup == QLatin1String("other product"))
        m_updater->setMIDIDevice(&other);
    if (setup == QLatin1String("failed load"))
        QVERIFY(!m_updater->loadFile(QStringLiteral("qrc:/firmware/absent.zkf"), 26));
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
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("cancels");
    QTest::newRow("Idle") << int(FirmwareUpdate::Idle) << 0;
    QTest::newRow("EnteringBootloader") << int(FirmwareUpdate::EnteringBootloader) << 1;
    QTest::newRow("Sending") << int(FirmwareUpdate::Sending) << 1;
    QTest::newRow("Finishing") << int(FirmwareUpdate::Finishing) << 0;
}

void TestUpdate::cancel()
{
    QFETCH(int, state);
    QFETCH(int, cancels);
    connectUnit(Version{1, 0, 0}, state == FirmwareUpdate::Sending);
    loadPackage(1024);
    // Answers that never count keep the update in Sending until we cancel.
    setBootloaderFault(&Faults::neverEnter, &Faults::otherSysexID);
    if (state != FirmwareUpdate::Idle)
        m_updater->startUpdate();
    if (state == FirmwareUpdate::Finishing) {
        m_updater->cancelUpdate();
        m_bus->clearSentMessages();
    }
    QCOMPARE(int(m_updater->state()), state);
    m_bus->waitIdle();
    const unsigned int cancelsBefore = m_unit->bootloader().cancelsReceived();

    m_updater->cancelUpdate();
    m_bus->waitIdle();
    QCOMPARE(sent(UPDATE_CANCEL).size(), size_t(cancels));
    if (state == FirmwareUpdate::Idle) {
        QCOMPARE(m_updater->state(), FirmwareUpdate::Idle);
        return;
    }
    QCOMPARE(m_updater->state(), FirmwareUpdate::Finishing);
    QCOMPARE(m_unit->bootloader().cancelsReceived() - cancelsBefore, unsigned(cancels));
    // The version is read back once the finishing wait is over.
    QTRY_COMPARE(m_updater->state(), FirmwareUpdate::Idle);
    QCOMPARE(m_device->versionString(), state == FirmwareUpdate::Sending
                                            ? QStringLiteral("7.15.127")
                                            : QStringLiteral("1.0.0"));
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

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
