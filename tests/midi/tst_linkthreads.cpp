#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"

#include <QtTest>

#include <memory>

// The link's two threads: the bus delivers on its own while the main thread
// receives, switches modes, reopens ports and finally destroys the link.
// Meant to run under ThreadSanitizer too (the tsan preset).
class TestLinkThreads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void manyMessagesArriveInOrder();
    void switchingWhileMessagesArrive();
    void destroyedWhileMessagesArrive();

private:
    void flood(int count);
    void sendNumbered(int first, int count);

    std::unique_ptr<VirtualMidiBus> m_bus;
    VirtualMidiBus::PortPair m_unit{};
    std::unique_ptr<QtRtMIDI> m_link;
};

void TestLinkThreads::init()
{
    m_bus = std::make_unique<VirtualMidiBus>();
    m_unit = m_bus->addPortPair("Unit");
    QtRtMIDI::setBackendFactory(m_bus->factory());
    m_link = std::make_unique<QtRtMIDI>();
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
}

void TestLinkThreads::cleanup()
{
    m_link.reset();
    QtRtMIDI::setBackendFactory({});
    m_bus.reset();
}

// Data and text messages in turn, numbered in their last payload byte.
void TestLinkThreads::flood(int count)
{
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<uint8_t>(i & 0x7F);
        if (i % 2 == 0)
            m_bus->sendToEditor(m_unit.input, {0xF0, 0x00, 0x01, 0x5B, 0x05, 0x34, 0x04, n, 0xF7});
        else
            m_bus->sendToEditor(m_unit.input, {0xF0, 0x00, 0x01, 0x5B, 0x05, 0x1F, 0x00, n, 0xF7});
    }
}

void TestLinkThreads::manyMessagesArriveInOrder()
{
    constexpr int COUNT = 2000;
    std::vector<int> order;
    QObject context;
    connect(
        m_link.get(), &QtRtMIDI::midiMessageReceived, &context,
        [&order](std::vector<uint8_t> m) { order.push_back(m[7]); }, Qt::QueuedConnection);
    connect(
        m_link.get(), &QtRtMIDI::textMessageReceived, &context,
        [&order](QString text) { order.push_back(text.at(0).unicode()); }, Qt::QueuedConnection);
    m_link->setCallbackMode(true);
    flood(COUNT);

    QTRY_COMPARE(order.size(), size_t(COUNT));
    for (int i = 0; i < COUNT; ++i)
        QCOMPARE(order[i], i & 0x7F);
}

// Numbered messages: data and text in turn, the number in two 7-bit bytes.
void TestLinkThreads::sendNumbered(int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        const auto lo = static_cast<uint8_t>(i & 0x7F);
        const auto hi = static_cast<uint8_t>((i >> 7) & 0x7F);
        const uint8_t command = i % 2 == 0 ? 0x34 : 0x1F;
        m_bus->sendToEditor(m_unit.input,
                            {0xF0, 0x00, 0x01, 0x5B, 0x05, command, 0x00, lo, hi, 0xF7});
    }
}

namespace
{

// How often each numbered message was taken, by the callback or by a poll.
struct Takes {
    std::vector<int> counts;
    int signalled = 0;
    int polled = 0;

    explicit Takes(int total) : counts(size_t(total), 0) {}
    void take(int number, bool bySignal)
    {
        if (number >= 0 && number < int(counts.size()))
            ++counts[size_t(number)];
        (bySignal ? signalled : polled) += 1;
    }
    int taken() const { return signalled + polled; }
};

int numberOf(const std::vector<uint8_t>& m)
{
    return m.size() > 9 ? m[7] | (m[8] << 7) : -1;
}

} // namespace

// Whatever the moment of a switch, every message is taken exactly once: by the
// callback or by a poll, never lost and never twice. Each batch stays under the
// input queue's limit, so that polling mode never has to drop one.
void TestLinkThreads::switchingWhileMessagesArrive()
{
    constexpr int BATCH = 60;
    constexpr int BATCHES = 50;
    Takes takes(BATCH * BATCHES);
    QObject context;
    connect(m_link.get(), &QtRtMIDI::midiMessageReceived, &context,
            [&](std::vector<uint8_t> m) { takes.take(numberOf(m), true); });
    connect(m_link.get(), &QtRtMIDI::textMessageReceived, &context, [&](const QString& text) {
        takes.take(text.size() >= 2 ? text.at(0).unicode() | (text.at(1).unicode() << 7) : -1,
                   true);
    });
    std::vector<uint8_t> message;
    const auto pollAll = [&] {
        while (m_link->receiveMessage(message))
            takes.take(numberOf(message), false);
    };

    for (int batch = 0; batch < BATCHES; ++batch) {
        // The first batch arrives in callback mode only, the second in polling
        // mode only; the others while the mode flips under them.
        const bool flips = batch >= 2;
        m_link->setCallbackMode(batch != 1);
        sendNumbered(batch * BATCH, BATCH);
        // Some switches find messages waiting in the queue, some find it empty.
        for (int round = 0; flips && round < 24; ++round) {
            m_link->setCallbackMode(round % 2 == 0);
            if (round % 3 == 0)
                pollAll();
            if (round == 10) {
                m_link->scanPorts(nullptr, nullptr);
                QCOMPARE(m_link->portName(0), QString("Unit"));
            }
            QThread::usleep(300);
            QCoreApplication::processEvents();
        }
        m_bus->waitIdle();
        // What waits in the queue now is polled; what was signalled is counted
        // once its queued delivery has run.
        m_link->setCallbackMode(false);
        pollAll();
        QTRY_COMPARE_WITH_TIMEOUT(takes.taken(), (batch + 1) * BATCH, 20000);
    }

    for (int number = 0; number < BATCH * BATCHES; ++number)
        QVERIFY2(takes.counts[size_t(number)] == 1,
                 qPrintable(QString("message %1 taken %2 times")
                                .arg(number)
                                .arg(takes.counts[size_t(number)])));
    QVERIFY(takes.signalled >= BATCH);
    QVERIFY(takes.polled >= BATCH);
    QVERIFY(m_link->portsReady());
}

// The link goes while the bus is still delivering to its callback; the port is
// left as it was: a new link on it takes every message of a second flood once.
void TestLinkThreads::destroyedWhileMessagesArrive()
{
    int signalled = 0;
    {
        QObject context;
        connect(m_link.get(), &QtRtMIDI::midiMessageReceived, &context, [&] { ++signalled; });
        m_link->setCallbackMode(true);
        flood(4000);
        QTRY_VERIFY(signalled > 0);
        m_link.reset();
        m_bus->waitIdle();
        QCoreApplication::processEvents();
    }
    QVERIFY(signalled <= 2000);

    m_link = std::make_unique<QtRtMIDI>();
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    Takes takes(90);
    QObject context;
    connect(m_link.get(), &QtRtMIDI::midiMessageReceived, &context,
            [&](std::vector<uint8_t> m) { takes.take(numberOf(m), true); });
    connect(m_link.get(), &QtRtMIDI::textMessageReceived, &context, [&](const QString& text) {
        takes.take(text.at(0).unicode() | (text.at(1).unicode() << 7), true);
    });
    m_link->setCallbackMode(true);
    sendNumbered(0, 90);
    QTRY_COMPARE_WITH_TIMEOUT(takes.taken(), 90, 20000);
    QCOMPARE(takes.counts, std::vector<int>(90, 1));
}

QTEST_GUILESS_MAIN(TestLinkThreads)
#include "tst_linkthreads.moc"
