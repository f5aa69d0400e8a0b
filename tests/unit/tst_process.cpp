/*
 * Runs the editor's objects against a unit program in a second process, joined by a JACK server.
 * The tests share one unit, one link and one device list, and they depend on their order: the scan
 * connects the link that the later tests use, the settings test renames the unit, and the firmware
 * test expects that new name after the restart. The last test ends the unit process, so nothing
 * that needs it can follow.
 */
#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "midi/support/JackServer.h"
#include "unit/support/UnitProgram.h"
#include "transfer/CppInterface.h"
#include "transfer/SettingsTransfer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The editor's own objects in this process and tessaro-unit in another, over
// a JACK server: found by automatic pairing, then a script read and sent, the
// global settings read and written and the firmware updated.
class TestUnitProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pairedAndConnected();
    void scriptReadAndSent();
    void globalsReadAndWritten();
    void firmwareUpdatedToCompletion();
    void stopsOnSigterm();

private:
    JackServer m_server;
    QTemporaryDir m_dir;
    // Keeps a reference to m_server, so it is declared after it and destroyed before it.
    UnitProgram m_unit{QStringLiteral(TESSARO_UNIT), m_server};
    std::unique_ptr<QtRtMIDI> m_link;
    std::unique_ptr<ConnectedDeviceListModel> m_devices;
    std::unique_ptr<SettingsTransfer> m_transfer;
};

namespace {

constexpr int PERIOD = 128;
constexpr int WAIT_MS = 20000;
constexpr int SYSEX_ID = 7;
// Together with SYSEX_ID this gives the reference the scan must return: 26 * 256 + 7 = 6663, or
// 0x1A07.
constexpr int PRODUCT_ID = 26;
const QString UNIT_NAME = QStringLiteral("Tessaro E2E");
const QString STORED_SCRIPT = QStringLiteral("print(\"stored\")\n");

} // namespace

void TestUnitProcess::initTestCase()
{
    // Test mode and the temporary directory keep the run away from the user's own settings, which
    // the clear() below would otherwise erase.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    QSettings().clear();
    QVERIFY2(m_server.start(PERIOD), qPrintable(m_server.errorText()));

    const QString scriptFile = m_dir.filePath(QStringLiteral("stored.py"));
    QFile file(scriptFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(STORED_SCRIPT.toUtf8());
    // Closing flushes the text to disk before the unit process is told to read it.
    file.close();

    QVERIFY2(m_unit.start(UNIT_NAME, {QStringLiteral("--sysex-id"), QString::number(SYSEX_ID),
                                      QStringLiteral("--firmware"), QStringLiteral("1.1.0"),
                                      QStringLiteral("--script"), scriptFile}),
             m_unit.output().constData());

    // The editor's own backend, on this run's server.
    m_server.useForEditorLinks();
    // Created only after the backend has been pointed at this run's server.
    m_link = std::make_unique<QtRtMIDI>();
    m_devices = std::make_unique<ConnectedDeviceListModel>();
    m_devices->setMidiObj(m_link.get());
    m_transfer = std::make_unique<SettingsTransfer>();
    m_transfer->setMidiObj(m_link.get());
}

// Takes things down from the user to the used: the objects holding the link, the link itself, the
// backend factory, the unit, and the JACK server last.
void TestUnitProcess::cleanupTestCase()
{
    m_transfer.reset();
    m_devices.reset();
    m_link.reset();
    QtRtMIDI::setBackendFactory({});
    m_unit.stop();
    m_server.stop();
}

void TestUnitProcess::pairedAndConnected()
{
    // The spy has to exist before the scan, because the signal may come while the scan is still
    // running.
    QSignalSpy connected(m_devices.get(), &ConnectedDeviceListModel::deviceIsConnected);
    const int ref = m_devices->scanForDevice();
    QCOMPARE(ref, PRODUCT_ID * 256 + SYSEX_ID);
    QCOMPARE(connected.count(), 1);
    MidiDevice* device = m_devices->currentDevice();
    QVERIFY(device != nullptr);
    QCOMPARE(QString::fromUtf8(device->displayName()), UNIT_NAME);
    QVERIFY(m_link->portsReady());
    // JACK names a port as client:port, so this shows that pairing chose this run's unit and not
    // another client.
    QCOMPARE(m_link->portName(device->deviceIndex()),
             m_server.clientName(UNIT_NAME) + QStringLiteral(":MIDI"));
}

void TestUnitProcess::scriptReadAndSent()
{
    QCOMPARE(m_transfer->receiveScript().toString(), STORED_SCRIPT);

    // Attached after the first read, so it records only what arrives from here on.
    QSignalSpy texts(m_link.get(), &QtRtMIDI::textMessageReceived);
    const QString sent = QStringLiteral("print(\"from the editor\")\n");
    QVERIFY(m_transfer->sendScript(sent));
    // Wait for the printed text before the next read: a text that arrives while a script is being
    // received is dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty(), WAIT_MS);
    QCOMPARE(texts.first().first().toString(), QStringLiteral("from the editor\n"));
    QVERIFY2(m_unit.waitForOutput(UNIT_NAME + QStringLiteral(" prints: from the editor")),
             m_unit.output().constData());
    QCOMPARE(m_transfer->receiveScript().toString(), sent);
}

void TestUnitProcess::globalsReadAndWritten()
{
    CppInterface settings;
    settings.setSettingsTransfer(m_transfer.get());
    QVERIFY(settings.readGlobals());
    QCOMPARE(settings.displayName(), UNIT_NAME);
    QCOMPARE(settings.sysexId(), SYSEX_ID);

    settings.setDisplayName(QStringLiteral("Renamed E2E"));
    settings.setOperatingMode(1);
    QVERIFY(settings.writeGlobals());
    // The unit may restart after taking its settings; read until it answers.
    CppInterface reread;
    reread.setSettingsTransfer(m_transfer.get());
    QTRY_VERIFY_WITH_TIMEOUT(reread.readGlobals(), WAIT_MS);
    QCOMPARE(reread.displayName(), QStringLiteral("Renamed E2E"));
    QCOMPARE(reread.operatingMode(), 1);
    QCOMPARE(reread.sysexId(), SYSEX_ID);
}

void TestUnitProcess::firmwareUpdatedToCompletion()
{
    // The device entry and its version come from the scan in the first test.
    MidiDevice* device = m_devices->currentDevice();
    QVERIFY(device != nullptr);
    FirmwareUpdate updater;
    FirmwareUpdate::Intervals intervals;
    intervals.bootloaderCheckMs = 1000;
    intervals.finishWaitMs = 1000;
    intervals.finishRetryMs = 1000;
    updater.setIntervals(intervals);
    updater.setMidiObj(m_link.get());
    updater.setMIDIDevice(device);
    // The unit was started with firmware 1.1.0 and the update ends at 1.1.1.
    QVERIFY(updater.deviceNeedsUpdate());
    // The spies are in place before the update starts, so no early signal is missed.
    QSignalSpy completed(&updater, &FirmwareUpdate::updateCompleted);
    QSignalSpy errors(&updater, &FirmwareUpdate::updateError);
    QSignalSpy finished(&updater, &FirmwareUpdate::updateFinished);

    updater.init();
    updater.startUpdate();
    // Waits for the end of the update whether it succeeded or not, so that an error is reported
    // with its own text below instead of as a bare timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
    if (!errors.isEmpty())
        QFAIL(qPrintable(errors.first().first().toString() + QStringLiteral(" (the unit reports ") +
                         device->versionString() + QLatin1Char(')')));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    // Read from the same MidiDevice as before the update, so its version must have been refreshed.
    QCOMPARE(device->versionString(), QStringLiteral("1.1.1"));
    QCOMPARE(updater.state(), FirmwareUpdate::Idle);
    // The program's own log lines still begin with the name it was started with, although the unit
    // has been renamed.
    QVERIFY2(m_unit.waitForOutput(UNIT_NAME +
                                  QStringLiteral(": firmware installed, restarting with 1.1.1")),
             m_unit.output().right(600).constData());

    // The restarted unit answers the editor as before.
    CppInterface settings;
    settings.setSettingsTransfer(m_transfer.get());
    QVERIFY(settings.readGlobals());
    QCOMPARE(settings.displayName(), QStringLiteral("Renamed E2E"));
}

void TestUnitProcess::stopsOnSigterm()
{
    m_link->closePort();
    // Signals the process directly instead of calling stop(), which ignores whether the wait
    // succeeded.
    m_unit.process().terminate();
    QVERIFY(m_unit.process().waitForFinished(WAIT_MS));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so a normal exit
    // with code 0 shows that the unit handled the signal and shut itself down.
    QCOMPARE(m_unit.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_unit.process().exitCode(), 0);
    // output() also collects what was printed between the last wait and the exit, so the closing
    // line is included.
    QVERIFY2(m_unit.output().endsWith("Stopped.\n"), m_unit.output().right(300).constData());
}

QTEST_GUILESS_MAIN(TestUnitProcess)
#include "tst_process.moc"
