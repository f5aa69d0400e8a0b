// The editor's own objects in this process and tessaro-unit in another, over
// a JACK server: the unit program is stopped and started again while the
// editor is idle, and stopped in the middle of a script send, a script read
// and a firmware update. Stopping it is what unplugging a unit does to its
// ports: they leave the system's list.
#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "devices/UnitWatcher.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "midi/support/JackServer.h"
#include "unit/support/UnitProgram.h"
#include "transfer/SettingsTransfer.h"

#include <QDeadlineTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace
{

constexpr int PERIOD = 128;
constexpr int WAIT_MS = 20000;
constexpr int SYSEX_ID = 9;
const QString UNIT_NAME = QStringLiteral("Stage Left");
const QString STORED_SCRIPT = QStringLiteral("print(\"stored\")\n");
const QString PORTS_GONE = QString::fromLatin1(QtRtMIDI::PORTS_GONE_TEXT);

// The editor's objects as the main window wires them, with the watcher's
// reports kept as the log lines the window writes.
struct Editor {
    Editor()
    {
        list.setMidiObj(&link);
        transfer.setMidiObj(&link);
        updater.setMidiObj(&link);
        watcher.setDeviceList(&list);
        watcher.setFirmwareUpdate(&updater);
        QObject::connect(&watcher, &UnitWatcher::unitDisconnected,
                         [this](const QString& name) { log << name + " disconnected."; });
        QObject::connect(&watcher, &UnitWatcher::unitConnected,
                         [this](const QString& name) { log << name + " connected."; });
    }
    ~Editor()
    {
        watcher.stop();
        list.setMidiObj(nullptr);
    }

    QtRtMIDI link;
    ConnectedDeviceListModel list;
    SettingsTransfer transfer;
    FirmwareUpdate updater;
    UnitWatcher watcher;
    QStringList log;
};

} // namespace

class TestUnitReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void stoppedAndStartedWhileIdle();
    void stoppedDuringAnExchange_data();
    void stoppedDuringAnExchange();
    void stoppedDuringAnUpdate();

private:
    void startUnit(const QStringList& extra = {});

    JackServer m_server;
    QTemporaryDir m_dir;
    QString m_scriptFile;
    UnitProgram m_unit{QStringLiteral(TESSARO_UNIT), m_server};
};

void TestUnitReconnect::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Reconnect Tests"));
    QSettings().clear();
    QVERIFY2(m_server.start(PERIOD), qPrintable(m_server.errorText()));

    m_scriptFile = m_dir.filePath(QStringLiteral("stored.py"));
    QFile file(m_scriptFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(STORED_SCRIPT.toUtf8());
    file.close();

    // The editor's own backend, on this run's server.
    m_server.useForEditorLinks();
}

void TestUnitReconnect::cleanupTestCase()
{
    QtRtMIDI::setBackendFactory({});
    m_server.stop();
}

void TestUnitReconnect::cleanup()
{
    m_unit.stop();
    QSettings().clear();
}

void TestUnitReconnect::startUnit(const QStringList& extra)
{
    QVERIFY2(m_unit.start(UNIT_NAME, QStringList{QStringLiteral("--sysex-id"),
                                                  QString::number(SYSEX_ID),
                                                  QStringLiteral("--script"), m_scriptFile} +
                                          extra),
             m_unit.output().constData());
}

// The watcher at its own interval sees the unit leave and come back; the
// connection it makes again is a working one.
void TestUnitReconnect::stoppedAndStartedWhileIdle()
{
    startUnit();
    Editor editor;
    // Finding the unit is not what is tested here: a loaded machine may need a second scan.
    QTRY_COMPARE_WITH_TIMEOUT(editor.list.scanForDevice(), 26 * 256 + SYSEX_ID, WAIT_MS);
    QSignalSpy shown(&editor.list, &ConnectedDeviceListModel::deviceIsConnected);
    editor.watcher.start();

    m_unit.process().terminate();
    QVERIFY(m_unit.waitUntilStopped());
    QTRY_COMPARE_WITH_TIMEOUT(editor.log, QStringList{UNIT_NAME + " disconnected."}, WAIT_MS);
    QVERIFY(!editor.list.deviceConnected());
    QVERIFY(!editor.link.portsReady());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toInt(), -1);

    startUnit();
    QTRY_COMPARE_WITH_TIMEOUT(editor.log.size(), 2, WAIT_MS);
    QCOMPARE(editor.log.last(), UNIT_NAME + " connected.");
    QVERIFY(editor.list.deviceConnected());
    QCOMPARE(editor.list.connectedSysexID(), SYSEX_ID);
    QCOMPARE(editor.transfer.receiveScript().toString(), STORED_SCRIPT);
}

// Exchanges go on back to back while the unit program stops: each either
// works or fails, none hangs, and once one fails the reason is the ports.
void TestUnitReconnect::stoppedDuringAnExchange_data()
{
    QTest::addColumn<bool>("reading");
    QTest::newRow("script send") << false;
    QTest::newRow("script read") << true;
}

void TestUnitReconnect::stoppedDuringAnExchange()
{
    QFETCH(bool, reading);
    startUnit();
    Editor editor;
    // Finding the unit is not what is tested here: a loaded machine may need a second scan.
    QTRY_COMPARE_WITH_TIMEOUT(editor.list.scanForDevice(), 26 * 256 + SYSEX_ID, WAIT_MS);
    const QString script = QStringLiteral("print(\"again\")\n");
    const std::function<bool()> exchange = [&] {
        return reading ? editor.transfer.receiveScript().toString() == STORED_SCRIPT
                       : editor.transfer.sendScript(script);
    };
    QVERIFY(exchange());

    m_unit.process().terminate();
    QDeadlineTimer deadline(WAIT_MS);
    bool failed = false;
    while (!failed && !deadline.hasExpired())
        failed = !exchange();
    QVERIFY2(failed, "exchanges went on working after the unit stopped");
    // A send only fails on the port list: JACK takes sends into a closed port.
    // A read that got no answer was cut off by the unit's input closing.
    QCOMPARE(editor.transfer.failureReason(), PORTS_GONE);
    QVERIFY(m_unit.waitUntilStopped());

    // The window looks at the list at once after a failed exchange.
    editor.watcher.check();
    QCOMPARE(editor.log, QStringList{UNIT_NAME + " disconnected."});
    QVERIFY(!editor.list.deviceConnected());
    QVERIFY(!exchange());
}

// Blocks flow when the unit program stops: the update ends at once saying
// the unit was disconnected, not after the response wait.
void TestUnitReconnect::stoppedDuringAnUpdate()
{
    startUnit({QStringLiteral("--firmware"), QStringLiteral("1.1.0"), QStringLiteral("--restart-ms"),
               QStringLiteral("50")});
    Editor editor;
    // Finding the unit is not what is tested here: a loaded machine may need a second scan.
    QTRY_COMPARE_WITH_TIMEOUT(editor.list.scanForDevice(), 26 * 256 + SYSEX_ID, WAIT_MS);
    editor.watcher.start();
    // A response wait long enough that only the loss of the unit can end it.
    FirmwareUpdate::Intervals intervals = editor.updater.intervals();
    intervals.responseWaitMs = 600000;
    editor.updater.setIntervals(intervals);
    editor.updater.setMIDIDevice(editor.list.currentDevice());
    QVERIFY(editor.updater.deviceNeedsUpdate());

    QSignalSpy errors(&editor.updater, &FirmwareUpdate::updateError);
    QSignalSpy finished(&editor.updater, &FirmwareUpdate::updateFinished);
    int blocks = 0;
    connect(&editor.updater, &FirmwareUpdate::progressChanged, this, [&](float progress) {
        if (progress > 0.0f && ++blocks == 20)
            m_unit.process().terminate();
    });
    editor.updater.startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    QVERIFY2(blocks >= 20, "the update ended before the unit was stopped");
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY2(finished.first().at(1).toString().contains(UNIT_NAME + " was disconnected"),
             qPrintable(finished.first().at(1).toString()));
    QCOMPARE(errors.last().first().toString(), QStringLiteral("The unit was disconnected."));
    QCOMPARE(editor.updater.state(), FirmwareUpdate::Idle);
    QTRY_COMPARE_WITH_TIMEOUT(editor.log, QStringList{UNIT_NAME + " disconnected."}, WAIT_MS);
    QVERIFY(!editor.list.deviceConnected());
    QVERIFY(m_unit.waitUntilStopped());

    startUnit({QStringLiteral("--firmware"), QStringLiteral("1.1.0")});
    QTRY_COMPARE_WITH_TIMEOUT(editor.log.size(), 2, WAIT_MS);
    QCOMPARE(editor.log.last(), UNIT_NAME + " connected.");
    QCOMPARE(editor.transfer.receiveScript().toString(), STORED_SCRIPT);
}

QTEST_GUILESS_MAIN(TestUnitReconnect)

#include "tst_reconnect.moc"
