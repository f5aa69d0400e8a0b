#include "midi/QtRtMIDI.h"
#include "midi/RtMidiBackend.h"

#include <QtTest>

// The RtMidi backend never throws at construction. On a machine with no ALSA
// sequencer and no JACK server, the link still comes up: no ports, every
// operation fails, and the library's text is kept. Where a sequencer exists,
// ALSA comes up itself and the rest is tested over JACK without a server.
class TestRtMidiBackend : public QObject
{
    Q_OBJECT

    bool m_hasSequencer = false;

private slots:
    void initTestCase();
    void constructionNeverThrows_data();
    void constructionNeverThrows();
    void linkWithoutService();
};

void TestRtMidiBackend::initTestCase()
{
    m_hasSequencer = QFile::exists(QStringLiteral("/dev/snd/seq"));
    // A server name no one uses: no JACK server is reachable either.
    qputenv("JACK_DEFAULT_SERVER",
            QByteArray("tessaro-none-") + QByteArray::number(QCoreApplication::applicationPid()));
    qputenv("JACK_NO_START_SERVER", "1");
    QtRtMIDI::setBackendFactory({});
}

void TestRtMidiBackend::constructionNeverThrows_data()
{
    QTest::addColumn<int>("api");
    QTest::newRow("default API") << int(RtMidi::UNSPECIFIED);
    QTest::newRow("ALSA") << int(RtMidi::LINUX_ALSA);
    QTest::newRow("JACK") << int(RtMidi::UNIX_JACK);
    QTest::newRow("an API not compiled in") << int(RtMidi::WINDOWS_MM);
}

void TestRtMidiBackend::constructionNeverThrows()
{
    QFETCH(int, api);
    std::unique_ptr<RtMidiBackend> backend;
    try {
        backend = std::make_unique<RtMidiBackend>("Test In", "Test Out", 100,
                                                  static_cast<RtMidi::Api>(api));
    } catch (const RtMidiError& error) {
        QFAIL(error.getMessage().c_str());
    }
    QVERIFY(!backend->isInputOpen());
    QVERIFY(!backend->isOutputOpen());
    const bool alsaComesUp = m_hasSequencer && api != int(RtMidi::UNIX_JACK);
    if (alsaComesUp) {
        QCOMPARE(backend->currentApi(), RtMidi::LINUX_ALSA);
        return;
    }
    QCOMPARE(backend->inputPortCount(), 0u);
    QCOMPARE(backend->outputPortCount(), 0u);
    // JACK without a server comes up; anything that failed before it says why.
    if (api != int(RtMidi::UNIX_JACK))
        QVERIFY(!backend->startupError().empty());
    QCOMPARE(backend->currentApi(), RtMidi::UNIX_JACK);
    QVERIFY_THROWS_EXCEPTION(RtMidiError, backend->openInput(0, "Test"));
}

void TestRtMidiBackend::linkWithoutService()
{
    if (m_hasSequencer)
        QSKIP("This machine has an ALSA sequencer: the link always has a service here.");
    QtRtMIDI link;
    QVERIFY2(link.getErrorMessage().contains("ALSA"), qPrintable(link.getErrorMessage()));

    QSignalSpy changed(&link, &QtRtMIDI::portListChanged);
    link.scanPorts(nullptr, nullptr);
    QCOMPARE(link.portCount(), 0u);
    link.scanPorts(QtRtMIDI::INPUT_PORT_NAME, QtRtMIDI::OUTPUT_PORT_NAME);
    QCOMPARE(link.portCount(), 0u);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(link.portName(0), QString());

    QVERIFY(!link.selectPort(0));
    QVERIFY(!link.portsReady());
    QVERIFY(!link.sendIDReq());
    std::vector<uint8_t> message{0xAA};
    QVERIFY(!link.receiveMessage(message));
    QCOMPARE(message, std::vector<uint8_t>{0xAA});
    link.setCallbackMode(true);
    link.flushInput();
    link.setCallbackMode(false);
    QVERIFY(!link.getErrorMessage().isEmpty());
}

QTEST_GUILESS_MAIN(TestRtMidiBackend)
#include "tst_rtmidibackend.moc"
