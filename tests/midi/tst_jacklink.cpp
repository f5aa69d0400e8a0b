/*
 * Runs the editor's link against a private JACK server, with an RtMidi input and output playing
 * the unit, and checks that messages arrive unchanged. Setup goes from the server to the unit's
 * ports to the link, and cleanup ends with the server. The tests share the link and the unit's
 * input queue, so a test must take out what it sends or a later one reads an old message.
 */
#include "midi/QtRtMIDI.h"
#include "midi/RtMidiBackend.h"
#include "support/HexBytes.h"
#include "support/JackServer.h"

#include <QtTest>

#include <memory>

// The link on the system's MIDI service: a JACK server of the test's own, a
// second RtMidi client as the unit, and a JACK tool we did not write.
class TestJackLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void largeSysexToUnit();
    void largeSysexFromUnit();
    void idRequestOnTheWire();

private:
    // Gives names such as "tessaro-unit-in (tessaro-test-1)".
    std::string client(const std::string& base) const
    {
        return m_server.clientName(base);
    }

    // Declared first and so destroyed last, after its clients.
    JackServer m_server;
    std::unique_ptr<RtMidiIn> m_unitIn;   // what the editor sends arrives here
    std::unique_ptr<RtMidiOut> m_unitOut; // what the unit sends leaves here
    std::unique_ptr<QtRtMIDI> m_link;
};

namespace {

// dummy driver, 48 kHz; the period is the one DESIGN.md names.
constexpr int PERIOD = 4096;
constexpr int WAIT_MS = 10000;


// A data message of exactly `length` bytes with every 7-bit value in its payload.
std::vector<uint8_t> bigSysex(unsigned int length, uint8_t seed)
{
    // These seven bytes and F7 make 8 the smallest length. As 7 and 128 share no factor, 128
    // payload bytes in a row take every value; seed 1 starts 32 39 (7 * 7 + 1 = 50, then 57).
    std::vector<uint8_t> m{0xF0, 0x00, 0x01, 0x5B, 0x05, 0x34, 0x04};
    while (m.size() < length - 1)
        m.push_back(static_cast<uint8_t>((m.size() * 7 + seed) & 0x7F));
    m.push_back(0xF7);
    return m;
}

// Polls for the oldest queued message; after WAIT_MS it returns an empty vector, which fails the
// caller's comparison.
std::vector<uint8_t> takeMessage(RtMidiIn& in)
{
    std::vector<uint8_t> message;
    const QDeadlineTimer deadline(WAIT_MS);
    while (!deadline.hasExpired()) {
        in.getMessage(&message);
        if (!message.empty())
            break;
        QThread::msleep(5);
    }
    return message;
}

} // namespace

void TestJackLink::initTestCase()
{
    QVERIFY2(m_server.start(PERIOD), qPrintable(m_server.errorText()));

    try {
        m_unitIn = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client("tessaro-unit-in"));
        // RtMidi drops SysEx by default; the false lets it through.
        m_unitIn->ignoreTypes(false, true, true);
        m_unitIn->openVirtualPort("from-editor");
        m_unitOut = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client("tessaro-unit-out"));
        m_unitOut->openVirtualPort("to-editor");
    } catch (const RtMidiError& error) {
        QFAIL(error.getMessage().c_str());
    }

    // JACK even with an ALSA sequencer (the default API then), as the far end is on JACK.
    m_server.useForEditorLinks();
    const std::string unitOutPort = client("tessaro-unit-out") + ":to-editor";
    m_link = std::make_unique<QtRtMIDI>();
    // Full names, client and port, leave a single match, which index 0 below relies on.
    m_link->scanPorts(unitOutPort.c_str(), (client("tessaro-unit-in") + ":from-editor").c_str());
    QCOMPARE(m_link->portCount(), 1u);
    QCOMPARE(m_link->portName(0).toStdString(), unitOutPort);
    QVERIFY2(m_link->selectPort(0), qPrintable(m_link->getErrorMessage()));
    QVERIFY(m_link->portsReady());
}

void TestJackLink::cleanupTestCase()
{
    // The clients close while the server still runs, and the factory, which holds a pointer to
    // m_server, is replaced.
    m_link.reset();
    m_unitIn.reset();
    m_unitOut.reset();
    QtRtMIDI::setBackendFactory({});
    m_server.stop();
}

void TestJackLink::largeSysexToUnit()
{
    std::vector<uint8_t> message = bigSysex(QtRtMIDI::SYSEX_BUFFER_SIZE, 1);
    QVERIFY(m_link->sendMessage(message));
    const std::vector<uint8_t> received = takeMessage(*m_unitIn);
    QCOMPARE(received.size(), message.size());
    QVERIFY(received == message);

    // A short message after the large one shows that nothing of the first is left in the way.
    std::vector<uint8_t> small = hexBytes("F0 00 01 5B 05 21 00 F7");
    QVERIFY(m_link->sendSysex(small.data(), static_cast<unsigned int>(small.size())));
    QCOMPARE(toHex(takeMessage(*m_unitIn)), toHex(small));
}

// Through the receive callback on the library's thread and the queued signals.
void TestJackLink::largeSysexFromUnit()
{
    QList<std::vector<uint8_t>> data;
    QStringList texts;
    bool inMainThread = true;
    // Declared after the variables the handlers capture, so it is destroyed first and ends the
    // connections. It lives in the main thread, where queued calls therefore run.
    QObject context;
    connect(
        m_link.get(), &QtRtMIDI::midiMessageReceived, &context,
        [&](std::vector<uint8_t> m) {
            data.push_back(m);
            inMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        Qt::QueuedConnection);
    connect(
        m_link.get(), &QtRtMIDI::textMessageReceived, &context,
        [&](QString text) { texts.push_back(text); }, Qt::QueuedConnection);
    m_link->setCallbackMode(true);

    std::vector<uint8_t> message = bigSysex(QtRtMIDI::SYSEX_BUFFER_SIZE, 2);
    m_unitOut->sendMessage(&message);
    std::vector<uint8_t> text = hexBytes("F0 00 01 5B 05 1F 00 6A 61 63 6B F7");
    m_unitOut->sendMessage(&text);

    // Waiting runs the event loop that delivers the queued calls. The text was sent last, so the
    // data message should be in by then, and a count of 1 shows that the text did not also arrive
    // as data.
    QTRY_COMPARE_WITH_TIMEOUT(texts, QStringList{"jack"}, WAIT_MS);
    QCOMPARE(data.size(), qsizetype(1));
    QCOMPARE(data[0].size(), message.size());
    QVERIFY(data[0] == message);
    QVERIFY(inMainThread);
    m_link->setCallbackMode(false);
}

void TestJackLink::idRequestOnTheWire()
{
    const QString dumpClient = m_server.clientName(QStringLiteral("tessaro-dump"));
    const QString dumpPort = dumpClient + QStringLiteral(":input");
    const QString linkOutPort =
        QStringLiteral("%1:%2").arg(m_server.clientName(QString::fromLatin1(QtRtMIDI::OUTPUT_PORT_NAME)),
                                    QtRtMIDI::VIRTUAL_PORT_NAME);
    QProcess dump;
    dump.setProcessEnvironment(m_server.environment());
    dump.start(QStringLiteral("jack_midi_dump"), {dumpClient});
    QVERIFY2(dump.waitForStarted(), qPrintable(dump.errorString()));
    // A failed check returns at once, so the guard is what stops the tool then.
    auto stopDump = qScopeGuard([&dump] {
        dump.kill();
        dump.waitForFinished();
    });
    // The tool opens its port some time after its process starts, and connecting needs both ports.
    QVERIFY(m_server.waitForPort(dumpPort));
    QVERIFY(m_server.waitForPort(linkOutPort));
    QVERIFY(m_server.connectPorts(linkOutPort, dumpPort));

    // The ID does not show up in the request: the expected bytes hold no 42.
    m_link->setSysexID(0x42);
    QVERIFY(m_link->sendIDReq());
    QByteArray seen;
    // Output can come in pieces, so each try adds to what was read before.
    QTRY_VERIFY_WITH_TIMEOUT((seen += dump.readAllStandardOutput()).contains("f0 00 01 5b 03 f7"),
                             WAIT_MS);
    // The unit's side saw the same bytes.
    QCOMPARE(toHex(takeMessage(*m_unitIn)), QByteArray("F0 00 01 5B 03 F7"));
}

QTEST_GUILESS_MAIN(TestJackLink)
#include "tst_jacklink.moc"
