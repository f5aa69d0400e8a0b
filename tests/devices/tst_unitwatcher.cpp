// Unplugging and plugging units back in: the watcher, the device list, the
// link and the firmware update together, on simulated units whose ports leave
// the virtual bus as a pulled cable's do.
#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "devices/UnitWatcher.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedBootloader.h"
#include "simulator/SimulatedSetup.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace
{

constexpr int WAIT_MS = 20000;

int ref(int sysexID)
{
    return 26 * 256 + sysexID;
}

// The editor's side: link, device list, updater and watcher, wired as the
// main window wires them. The watcher's timer is not started: tests look at
// the port list when they choose, except where the timer itself is tested.
struct Editor {
    SimulatedSetup setup;
    std::unique_ptr<QtRtMIDI> link;
    std::unique_ptr<ConnectedDeviceListModel> list;
    std::unique_ptr<FirmwareUpdate> updater;
    std::unique_ptr<UnitWatcher> watcher;
    QStringList log;

    void open()
    {
        link = std::make_unique<QtRtMIDI>();
        list = std::make_unique<ConnectedDeviceListModel>();
        list->setMidiObj(link.get());
        updater = std::make_unique<FirmwareUpdate>();
        updater->setMidiObj(link.get());
        watcher = std::make_unique<UnitWatcher>();
        watcher->setDeviceList(list.get());
        watcher->setFirmwareUpdate(updater.get());
        QObject::connect(watcher.get(), &UnitWatcher::unitDisconnected,
                         [this](const QString& name) { log << name + " disconnected."; });
        QObject::connect(watcher.get(), &UnitWatcher::unitConnected,
                         [this](const QString& name) { log << name + " connected."; });
        QObject::connect(updater.get(), &FirmwareUpdate::updateError,
                         [this](const QString& error) { log << "error " + error; });
        list->scanForDevice();
        watcher->start();
        watcher->stop();
    }
    ~Editor()
    {
        watcher.reset();
        updater.reset();
        list.reset();
        link.reset();
    }
    int connectedSysexID() const
    {
        const MidiDevice* device = list->currentDevice();
        return list->deviceConnected() && device ? device->sysexID() : -1;
    }
    // The unit that gets what the link sends now, if any.
    bool reaches(SimulatedUnit& unit)
    {
        const unsigned int before = unit.scriptsStored();
        const QByteArray script("print(\"here\")\n");
        if (!link->sendSettingsBlock(4, reinterpret_cast<const unsigned char*>(script.data()),
                                     unsigned(script.size()), false))
            return false;
        setup.bus().waitIdle();
        return unit.scriptsStored() == before + 1;
    }
};

void remember(int deviceRef)
{
    QSettings().setValue(ConnectedDeviceListModel::LAST_PRODUCT_SETTING, deviceRef);
}

} // namespace

class TestUnitWatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void unplugAndReplugWhileIdle();
    void remembersItsUnitAmongOthers_data();
    void remembersItsUnitAmongOthers();
    void otherPortsLeaveTheConnectionAlone();
    void noUnitUntilOnePlugsIn();
    void unitStillStartingWhenItsPortsAppear_data();
    void unitStillStartingWhenItsPortsAppear();
    void sendToVanishedUnit();
    void updateCutOff_data();
    void updateCutOff();
    void portsLeavingDuringBootloaderEntryAreNoLoss();
};

void TestUnitWatcher::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Watcher Tests"));
}

void TestUnitWatcher::init()
{
    QSettings().clear();
}

// With the watcher's own timer: the loss shows without any call from outside,
// and the unit comes back by itself, addressed again.
void TestUnitWatcher::unplugAndReplugWhileIdle()
{
    Editor editor;
    auto unit = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Stage Left");
    editor.open();
    QCOMPARE(editor.connectedSysexID(), 5);
    QSignalSpy shown(editor.list.get(), &ConnectedDeviceListModel::deviceIsConnected);
    editor.watcher->setInterval(50);
    editor.watcher->start();

    editor.setup.unplug(unit->portPair());
    QTRY_COMPARE_WITH_TIMEOUT(editor.log, QStringList{"Stage Left disconnected."}, WAIT_MS);
    QCOMPARE(editor.list->deviceConnected(), false);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toInt(), -1);
    QVERIFY(!editor.link->portsReady());

    editor.setup.plugBackIn(unit->portPair());
    QTRY_COMPARE_WITH_TIMEOUT(editor.log.size(), 2, WAIT_MS);
    QCOMPARE(editor.log.last(), QStringLiteral("Stage Left connected."));
    QCOMPARE(editor.connectedSysexID(), 5);
    QVERIFY(editor.link->portsReady());
    QVERIFY(editor.reaches(*unit));
}

// The unit lost is the one taken back, even with others present and after a
// scan that did not find it in between.
void TestUnitWatcher::remembersItsUnitAmongOthers_data()
{
    QTest::addColumn<bool>("scanWhileGone");
    QTest::newRow("no scan while it was gone") << false;
    QTest::newRow("a scan while it was gone") << true;
}

void TestUnitWatcher::remembersItsUnitAmongOthers()
{
    QFETCH(bool, scanWhileGone);
    remember(ref(7));
    Editor editor;
    editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 3, "Left");
    auto mine = editor.setup.addUnitOnOwnPair("Tessaro MIDI 2", 7, "Mine");
    editor.setup.addUnitOnOwnPair("Tessaro MIDI 3", 9, "Right");
    editor.open();
    QCOMPARE(editor.connectedSysexID(), 7);

    editor.setup.unplug(mine->portPair());
    editor.watcher->check();
    QCOMPARE(editor.log, QStringList{"Mine disconnected."});
    if (scanWhileGone) {
        QCOMPARE(editor.list->scanForDevice(), 0xFFFF);
        editor.watcher->check();
    }
    QCOMPARE(editor.connectedSysexID(), -1);

    editor.setup.plugBackIn(mine->portPair());
    editor.watcher->check();
    QCOMPARE(editor.log, (QStringList{"Mine disconnected.", "Mine connected."}));
    QCOMPARE(editor.connectedSysexID(), 7);
    QVERIFY(editor.reaches(*mine));
}

// Ports of other units or other devices coming and going neither disconnect
// nor rescan: the connection is not touched at all.
void TestUnitWatcher::otherPortsLeaveTheConnectionAlone()
{
    Editor editor;
    auto mine = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Mine");
    editor.open();
    QSignalSpy shown(editor.list.get(), &ConnectedDeviceListModel::deviceIsConnected);
    QSignalSpy reset(editor.list.get(), &QAbstractItemModel::modelReset);

    auto other = editor.setup.addUnitOnOwnPair("Tessaro MIDI 2", 6, "Other");
    editor.watcher->check();
    editor.setup.addPair("Keyboard");
    editor.watcher->check();
    editor.setup.unplug(other->portPair());
    editor.watcher->check();

    QVERIFY(editor.log.isEmpty());
    QCOMPARE(shown.count(), 0);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(editor.connectedSysexID(), 5);
    QVERIFY(editor.reaches(*mine));
}

// Started with nothing plugged in, the editor connects to the first unit
// plugged in; ports that bring no unit leave it not connected.
void TestUnitWatcher::noUnitUntilOnePlugsIn()
{
    Editor editor;
    editor.open();
    QCOMPARE(editor.connectedSysexID(), -1);

    editor.setup.addPair("Keyboard");
    editor.watcher->check();
    QCOMPARE(editor.connectedSysexID(), -1);
    QVERIFY(editor.log.isEmpty());

    auto unit = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 4, "Late");
    editor.watcher->check();
    QCOMPARE(editor.log, QStringList{"Late connected."});
    QCOMPARE(editor.connectedSysexID(), 4);
    QVERIFY(editor.reaches(*unit));
}

// A unit's ports can appear before it answers. The looks after the plug scan
// again, a few of them, and then leave the bus alone.
void TestUnitWatcher::unitStillStartingWhenItsPortsAppear_data()
{
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<int>("connectedAtLook"); // 0: never

    QTest::newRow("answers the first rescan") << 1 << 2;
    QTest::newRow("answers the last rescan") << UnitWatcher::RESCANS_AFTER_PLUG
                                             << UnitWatcher::RESCANS_AFTER_PLUG + 1;
    QTest::newRow("answers too late") << UnitWatcher::RESCANS_AFTER_PLUG + 1 << 0;
}

void TestUnitWatcher::unitStillStartingWhenItsPortsAppear()
{
    QFETCH(int, unanswered);
    QFETCH(int, connectedAtLook);
    Editor editor;
    auto unit = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Stage Left");
    editor.open();
    editor.setup.unplug(unit->portPair());
    editor.watcher->check();
    QCOMPARE(editor.log, QStringList{"Stage Left disconnected."});

    SimulatedUnit::Faults starting;
    starting.idRequestsIgnored = 100;
    unit->setFaults(starting);
    editor.setup.plugBackIn(unit->portPair());
    const int looks = UnitWatcher::RESCANS_AFTER_PLUG + 5;
    int asked = 0;
    for (int look = 1; look <= looks; ++look) {
        if (look == unanswered + 1) {
            // Started: it answers from now on.
            asked = 100 - unit->faults().idRequestsIgnored;
            unit->setFaults({});
        }
        editor.watcher->check();
        const bool connected = connectedAtLook != 0 && look >= connectedAtLook;
        QCOMPARE(editor.connectedSysexID(), connected ? 5 : -1);
        if (connected)
            break;
    }
    if (connectedAtLook == 0) {
        // One scan when the ports appeared, then the rescans, then no more.
        QCOMPARE(asked, 1 + UnitWatcher::RESCANS_AFTER_PLUG);
        QCOMPARE(editor.log, QStringList{"Stage Left disconnected."});
    } else {
        QCOMPARE(editor.log.last(), QStringLiteral("Stage Left connected."));
        QVERIFY(editor.reaches(*unit));
    }
}

// A send into ports that are gone fails with its own reason, even though the
// bus, as JACK does, takes it without a word; the link says so until it is
// closed, and the ports coming back do not revive the dead connection.
void TestUnitWatcher::sendToVanishedUnit()
{
    Editor editor;
    auto unit = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Mine");
    editor.open();
    QVERIFY(editor.link->portsReady());

    editor.setup.unplug(unit->portPair());
    QVERIFY(!editor.reaches(*unit));
    QCOMPARE(editor.link->getErrorMessage(), QStringLiteral("the unit's MIDI ports are gone"));
    QVERIFY(!editor.link->portsReady());
    QVERIFY(editor.link->portsGone());
    QVERIFY(!editor.link->sendIDReq());
    QVERIFY(!editor.link->getScript().isValid());
    QCOMPARE(unit->scriptsStored(), 0u);

    editor.watcher->check();
    QCOMPARE(editor.log, QStringList{"Mine disconnected."});
    QVERIFY(!editor.link->portsGone());
}

// The unit pulled at several points of an update: the update ends at once,
// saying why, never with a timeout; once back, the unit is found and a new
// update completes.
void TestUnitWatcher::updateCutOff_data()
{
    QTest::addColumn<int>("afterBlocks");
    QTest::addColumn<bool>("answerLost");
    QTest::newRow("waiting for the first block's answer") << 1 << true;
    QTest::newRow("before the second block") << 1 << false;
    QTest::newRow("before the last block") << 417 << false;
}

void TestUnitWatcher::updateCutOff()
{
    QFETCH(int, afterBlocks);
    QFETCH(bool, answerLost);
    Editor editor;
    auto unit = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Stage Left");
    unit->setVersion(1, 1, 0);
    unit->bootloader().setRestartTime(std::chrono::milliseconds(50));
    editor.open();
    // A response wait long enough that only the loss of the unit can end it.
    editor.updater->setIntervals(FirmwareUpdate::Intervals{600000, 300, 300, 100});
    editor.updater->setMIDIDevice(editor.list->currentDevice());
    QVERIFY(editor.updater->deviceNeedsUpdate());
    if (answerLost) {
        SimulatedBootloader::Faults faults;
        faults.dropResponseOnce = true;
        unit->bootloader().setFaults(faults);
    }
    int blocks = 0;
    auto pull = [&] { editor.setup.unplug(unit->portPair()); };
    QObject::connect(editor.updater.get(), &FirmwareUpdate::progressChanged,
                     [&](float progress) {
                         if (progress > 0.0f && progress <= 1.0f && ++blocks == afterBlocks &&
                             !answerLost)
                             pull();
                     });

    editor.updater->startUpdate();
    if (answerLost) {
        QTRY_COMPARE_WITH_TIMEOUT(unit->bootloader().blocksAccepted(), 1u, WAIT_MS);
        editor.setup.bus().waitIdle();
        pull();
        editor.watcher->check();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(editor.log.contains("error The unit was disconnected."),
                                 WAIT_MS);
        editor.watcher->check();
    }
    QCOMPARE(editor.log, (QStringList{"error The unit was disconnected.",
                                      "Stage Left disconnected."}));
    QCOMPARE(editor.updater->state(), FirmwareUpdate::Idle);
    QCOMPARE(editor.list->deviceConnected(), false);

    editor.updater->setIntervals(FirmwareUpdate::Intervals{3000, 300, 300, 100});
    editor.setup.plugBackIn(unit->portPair());
    editor.watcher->check();
    QCOMPARE(editor.log.last(), QStringLiteral("Stage Left connected."));
    QVERIFY(editor.list->currentDevice()->versionIsBootloader());
    editor.updater->setMIDIDevice(editor.list->currentDevice());
    QVERIFY(editor.updater->deviceNeedsUpdate());
    QSignalSpy completed(editor.updater.get(), &FirmwareUpdate::updateCompleted);
    editor.updater->startUpdate();
    QVERIFY(completed.wait(60000));
    QTRY_COMPARE_WITH_TIMEOUT(unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed,
                              WAIT_MS);
}

// While the unit restarts into its bootloader its ports may leave and come
// back: that is part of the update, not a loss.
void TestUnitWatcher::portsLeavingDuringBootloaderEntryAreNoLoss()
{
    Editor editor;
    auto unit = editor.setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Stage Left");
    unit->setVersion(1, 1, 0);
    unit->bootloader().setRestartTime(std::chrono::milliseconds(50));
    editor.open();
    editor.updater->setIntervals(FirmwareUpdate::Intervals{3000, 300, 300, 100});
    editor.updater->setMIDIDevice(editor.list->currentDevice());
    QVERIFY(editor.updater->deviceNeedsUpdate());
    QSignalSpy completed(editor.updater.get(), &FirmwareUpdate::updateCompleted);

    editor.updater->startUpdate();
    QCOMPARE(editor.updater->state(), FirmwareUpdate::EnteringBootloader);
    // Its ports leave because it restarts, so only once it has the request.
    QTRY_VERIFY_WITH_TIMEOUT(unit->inBootloader(), WAIT_MS);
    editor.setup.unplug(unit->portPair());
    editor.watcher->check();
    editor.setup.plugBackIn(unit->portPair());
    editor.watcher->check();
    QVERIFY(completed.wait(60000));
    QVERIFY(editor.log.isEmpty());
    // The unit checks the image once it has the update done.
    QTRY_COMPARE_WITH_TIMEOUT(unit->bootloader().outcome(), SimulatedBootloader::Outcome::Installed,
                              WAIT_MS);
}

QTEST_GUILESS_MAIN(TestUnitWatcher)

#include "tst_unitwatcher.moc"
