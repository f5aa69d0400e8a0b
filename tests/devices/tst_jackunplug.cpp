// Unplugging over a real JACK server: the unit is a pair of RtMidi ports of
// this process that answer the identity exchange; pulling its cable closes
// them, plugging it back opens ports of the same names. JACK takes sends into
// a port whose far end has gone without complaint, which only the link's own
// look at the port list can tell.
#include "devices/ConnectedDeviceListModel.h"
#include "devices/UnitWatcher.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "midi/RtMidiBackend.h"
#include "midi/support/JackServer.h"

#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <memory>

namespace
{

constexpr int PERIOD = 256;
constexpr int WAIT_MS = 20000;

// Answers the ID and name requests, on JACK's thread, and counts the other
// messages it is sent.
class JackUnit
{
public:
    JackUnit(const std::string& inClient, const std::string& outClient)
    {
        m_out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, outClient);
        m_out->openVirtualPort("to-editor");
        m_in = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, inClient);
        m_in->ignoreTypes(false, true, true);
        m_in->setCallback(&JackUnit::received, this);
        m_in->openVirtualPort("from-editor");
    }
    ~JackUnit()
    {
        m_in->closePort();
        m_in->cancelCallback();
        m_out->closePort();
    }
    int othersReceived() const { return m_others; }

private:
    static void received(double, std::vector<unsigned char>* message, void* self)
    {
        static_cast<JackUnit*>(self)->answer(*message);
    }
    void answer(const std::vector<unsigned char>& m)
    {
        std::vector<unsigned char> reply;
        if (m == std::vector<unsigned char>{0xF0, 0x00, 0x01, 0x5B, 0x03, 0xF7})
            reply = {0xF0, 0x00, 0x01, 0x5B, 0x04, 26, 0x11, 0x01, 0x05, 0xF7};
        else if (m.size() == 8 && m[4] == 0x05 && m[5] == 0x21)
            reply = {0xF0, 0x00, 0x01, 0x5B, 0x05, 0x22, 0x00, 'J', 'a', 'c', 'k', 0xF7};
        if (reply.empty())
            ++m_others;
        else
            m_out->sendMessage(&reply);
    }

    std::unique_ptr<RtMidiOut> m_out;
    std::unique_ptr<RtMidiIn> m_in;
    std::atomic<int> m_others{0};
};

} // namespace

class TestJackUnplug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unplugAndReplug();

private:
    // JACK names a client's socket machine-wide: clients carry their server's name.
    std::string client(const std::string& base) const
    {
        return m_server.clientName(base);
    }
    std::unique_ptr<JackUnit> plugUnit() const
    {
        return std::make_unique<JackUnit>(client("tessaro-unit-in"), client("tessaro-unit-out"));
    }

    JackServer m_server;
};

void TestJackUnplug::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor JACK Unplug Tests"));
    QSettings().clear();
    QVERIFY2(m_server.start(PERIOD), qPrintable(m_server.errorText()));
    // With an ALSA sequencer the default API is ALSA; the unit is on JACK.
    m_server.useForEditorLinks();
}

void TestJackUnplug::cleanupTestCase()
{
    QtRtMIDI::setBackendFactory({});
    m_server.stop();
}

void TestJackUnplug::unplugAndReplug()
{
    auto unit = plugUnit();
    QtRtMIDI link;
    ConnectedDeviceListModel list;
    list.setMidiObj(&link);
    list.setInputPortName(QString::fromStdString(client("tessaro-unit-out") + ":to-editor"));
    list.setOutputPortName(QString::fromStdString(client("tessaro-unit-in") + ":from-editor"));
    FirmwareUpdate updater;
    UnitWatcher watcher;
    watcher.setDeviceList(&list);
    watcher.setFirmwareUpdate(&updater);
    QStringList log;
    connect(&watcher, &UnitWatcher::unitDisconnected, this,
            [&](const QString& name) { log << name + " disconnected."; });
    connect(&watcher, &UnitWatcher::unitConnected, this,
            [&](const QString& name) { log << name + " connected."; });

    QCOMPARE(list.scanForDevice(), 26 * 256 + 5);
    watcher.setInterval(50);
    watcher.start();
    QVERIFY(link.portsReady());
    QVERIFY(link.pgmChange(0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(unit->othersReceived(), 1, WAIT_MS);

    watcher.stop();
    unit.reset();
    QVERIFY(!link.portsReady());
    QVERIFY(!link.pgmChange(0, 2));
    QCOMPARE(link.getErrorMessage(), QStringLiteral("the unit's MIDI ports are gone"));

    watcher.start();
    QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"Jack disconnected."}, WAIT_MS);
    QVERIFY(!list.deviceConnected());

    unit = plugUnit();
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, WAIT_MS);
    QCOMPARE(log.last(), QStringLiteral("Jack connected."));
    QVERIFY(list.deviceConnected());
    QVERIFY(link.portsReady());
    QVERIFY(link.pgmChange(0, 3));
    QTRY_COMPARE_WITH_TIMEOUT(unit->othersReceived(), 1, WAIT_MS);
    watcher.stop();
    list.setMidiObj(nullptr);
}

QTEST_GUILESS_MAIN(TestJackUnplug)

#include "tst_jackunplug.moc"
