#include "midi/QtRtMIDI.h"
#include "midi/RtMidiBackend.h"
#include "support/JackServer.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// The link's receive path on RtMidi over a real JACK server, while a second
// client floods it: switching modes at any moment must neither crash nor lose
// nor repeat a message.
class TestJackReceive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void switchingWhileMessagesArrive();
    void freshOutputsDeliverTheirFirstMessage();

private:
    std::string client(const std::string& base) const
    {
        return m_server.clientName(base);
    }

    JackServer m_server;
};

namespace {

constexpr int PERIOD = 64;
constexpr int WAIT_MS = 20000;
constexpr int TOGGLES = 1000000;
constexpr int BURST = 20;
constexpr auto BURST_INTERVAL = std::chrono::microseconds(200);
// Fewer than the 99 the input queue holds may be on their way, so that a full
// queue never drops one and every loss the test sees is the receive path's.
constexpr int MAX_IN_FLIGHT = 60;
constexpr int MAX_MESSAGES = 1 << 22;


// A text message carrying a sequence number in three 7-bit digits.
std::vector<unsigned char> numberedText(int n)
{
    return {0xF0, 0x00, 0x01, 0x5B, 0x05, 0x1F, 0x00,
            static_cast<unsigned char>((n >> 14) & 0x7F),
            static_cast<unsigned char>((n >> 7) & 0x7F),
            static_cast<unsigned char>(n & 0x7F), 0xF7};
}

int numberOf(unsigned char a, unsigned char b, unsigned char c)
{
    return (a << 14) | (b << 7) | c;
}

// Every message the link takes, by sequence number: through its signal or
// through the backend's queue (a poll or a flush).
struct Tally {
    std::vector<std::atomic<int>> seen = std::vector<std::atomic<int>>(MAX_MESSAGES);
    std::atomic<int> signalled{0};
    std::atomic<int> polled{0};
    std::atomic<int> malformed{0};

    void take(int n, std::atomic<int>& counter)
    {
        if (n < 0 || n >= MAX_MESSAGES) {
            ++malformed;
            return;
        }
        seen[static_cast<size_t>(n)].fetch_add(1);
        ++counter;
    }
    int taken() const { return signalled + polled; }
};

// Passes everything to the real backend and tallies what its queue hands out.
class TallyingBackend : public RtMidiBackend {
public:
    TallyingBackend(const std::string& in, const std::string& out, unsigned int limit, Tally* tally)
        : RtMidiBackend(in, out, limit, RtMidi::UNIX_JACK), m_tally(tally)
    {
    }
    void getMessage(std::vector<unsigned char>* message) override
    {
        RtMidiBackend::getMessage(message);
        if (message->empty())
            return;
        if (message->size() == 11)
            m_tally->take(numberOf((*message)[7], (*message)[8], (*message)[9]), m_tally->polled);
        else
            ++m_tally->malformed;
    }

private:
    Tally* m_tally;
};

} // namespace

void TestJackReceive::initTestCase()
{
    QVERIFY2(m_server.start(PERIOD), qPrintable(m_server.errorText()));
}

void TestJackReceive::cleanupTestCase()
{
    QtRtMIDI::setBackendFactory({});
    m_server.stop();
}

void TestJackReceive::switchingWhileMessagesArrive()
{
    auto tally = std::make_unique<Tally>();
    std::unique_ptr<RtMidiOut> floodOut;
    std::unique_ptr<RtMidiIn> floodIn;
    try {
        floodOut = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client("tessaro-flood-out"));
        floodOut->openVirtualPort("to-editor");
        floodIn = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client("tessaro-flood-in"));
        floodIn->openVirtualPort("from-editor");
    } catch (const RtMidiError& error) {
        QFAIL(error.getMessage().c_str());
    }

    Tally* t = tally.get();
    QtRtMIDI::setBackendFactory([this, t](const std::string& in, const std::string& out,
                                          unsigned int limit) -> std::unique_ptr<MidiBackend> {
        return std::make_unique<TallyingBackend>(client(in), client(out), limit, t);
    });
    auto link = std::make_unique<QtRtMIDI>();
    link->scanPorts((client("tessaro-flood-out") + ":to-editor").c_str(),
                    (client("tessaro-flood-in") + ":from-editor").c_str());
    QCOMPARE(link->portCount(), 1u);
    QVERIFY2(link->selectPort(0), qPrintable(link->getErrorMessage()));
    // Counted on the library's thread, as the message arrives.
    connect(
        link.get(), &QtRtMIDI::textMessageReceived, link.get(),
        [t](const QString& text) {
            if (text.size() == 3)
                t->take(numberOf(text[0].unicode(), text[1].unicode(), text[2].unicode()),
                        t->signalled);
            else
                ++t->malformed;
        },
        Qt::DirectConnection);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        while (!stop && sent + BURST < MAX_MESSAGES) {
            if (sent - t->taken() > MAX_IN_FLIGHT - BURST) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            for (int i = 0; i < BURST; ++i) {
                const std::vector<unsigned char> message = numberedText(sent);
                floodOut->sendMessage(&message);
                ++sent;
            }
            std::this_thread::sleep_for(BURST_INTERVAL);
        }
    });

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < TOGGLES; ++i) {
        link->setCallbackMode(true);
        link->setCallbackMode(false);
        link->flushInput();
    }
    const qint64 elapsed = clock.elapsed();
    stop = true;
    flood.join();

    // In polling mode now: what is still on its way ends up in the queue.
    std::vector<uint8_t> message;
    const bool allTaken =
        QTest::qWaitFor([&] { return link->receiveMessage(message), t->taken() >= sent; }, WAIT_MS);
    qInfo("%d toggles in %lld ms; %d messages sent, %d signalled, %d polled", TOGGLES, elapsed,
          sent.load(), t->signalled.load(), t->polled.load());

    QString wrong;
    for (int n = 0; n < sent && wrong.size() < 300; ++n) {
        if (t->seen[static_cast<size_t>(n)] != 1)
            wrong += QStringLiteral(" %1(x%2)").arg(n).arg(t->seen[static_cast<size_t>(n)].load());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("not taken exactly once:") + wrong));
    QVERIFY(allTaken);
    QCOMPARE(t->malformed.load(), 0);
    QCOMPARE(t->taken(), sent.load());
    QVERIFY(t->signalled > 0);
    QVERIFY(t->polled > 0);
    link.reset();
    QtRtMIDI::setBackendFactory({});
}

// Each link opens a new JACK client whose first message must arrive, and
// whose teardown right after must not bring down JACK's thread.
void TestJackReceive::freshOutputsDeliverTheirFirstMessage()
{
    constexpr int CLIENTS = 150;
    std::unique_ptr<RtMidiIn> unitIn;
    std::unique_ptr<RtMidiOut> unitOut;
    try {
        unitIn = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client("tessaro-first-in"));
        unitIn->ignoreTypes(false, true, true);
        unitIn->openVirtualPort("from-editor");
        unitOut = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client("tessaro-first-out"));
        unitOut->openVirtualPort("to-editor");
    } catch (const RtMidiError& error) {
        QFAIL(error.getMessage().c_str());
    }
    m_server.useForEditorLinks();
    const std::string unitOutPort = client("tessaro-first-out") + ":to-editor";
    const std::string unitInPort = client("tessaro-first-in") + ":from-editor";
    for (int i = 0; i < CLIENTS; ++i) {
        auto link = std::make_unique<QtRtMIDI>();
        link->scanPorts(unitOutPort.c_str(), unitInPort.c_str());
        QCOMPARE(link->portCount(), 1u);
        QVERIFY2(link->selectPort(0), qPrintable(link->getErrorMessage()));
        std::vector<uint8_t> first = numberedText(i);
        QVERIFY(link->sendMessage(first));
        std::vector<unsigned char> received;
        const QDeadlineTimer deadline(WAIT_MS);
        while (received.empty() && !deadline.hasExpired()) {
            unitIn->getMessage(&received);
            if (received.empty())
                QThread::usleep(200);
        }
        if (received != first)
            QFAIL(qPrintable(QStringLiteral("client %1: its first message did not arrive").arg(i)));
    }
    QtRtMIDI::setBackendFactory({});
}

QTEST_GUILESS_MAIN(TestJackReceive)
#include "tst_jackreceive.moc"
