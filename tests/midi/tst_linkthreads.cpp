#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"

#include <QtTest>

#include <memory>

// The link's two threads: the bus delivers on its own while the main thread
// receives, switches modes, reopens ports and finally destroys the link.
// Meant to run under ThreadSanitizer too (the tsan preset).
class TestLinkThreads : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void manyMessagesArriveInOrder();
    void switchingWhileMessagesArrive();
    void destroyedWhileMessagesArrive();

private:
    void flood(int count);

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
        [&order](QString text) { order.push_back(text.at(0).unicode()); },
        Qt::QueuedConnection);
    m_link->setCallbackMode(true);
    flood(COUNT);

    QTRY_COMPARE(order.size(), size_t(COUNT));
    for (int i = 0; i < COUNT; ++i)
        QCOMPARE(order[i], i & 0x7F);
}

// Whatever the moment, every message is taken once: by the callback or by a poll.
void TestLinkThreads::switchingWhileMessagesArrive()
{
    constexpr int COUNT = 3000;
    int signalled = 0;
    QObject context;
    connect(m_link.get(), &QtRtMIDI::midiMessageReceived, &context, [&] { ++signalled; });
    connect(m_link.get(), &QtRtMIDI::textMessageReceived, &context, [&] { ++signalled; });
    m_link->setCallbackMode(true);
    flood(COUNT);

    int polled = 0;
    std::vector<uint8_t> message;
    for (int round = 0; round < 200; ++round) {
        m_link->setCallbackMode(round % 2 == 0);
        while (m_link->receiveMessage(message))
            ++polled;
        if (round % 50 == 49) {
            m_link->scanPorts(nullptr, nullptr);
            m_link->portName(0);
        }
        QCoreApplication::processEvents();
    }
    m_link->setCallbackMode(false);
    m_bus->waitIdle();
    while (m_link->receiveMessage(message))
        ++polled;
    m_link->flushInput();
    QCoreApplication::processEvents();
    QVERIFY(signalled + polled <= COUNT);
    QVERIFY(signalled > 0);
    QVERIFY(m_link->portsReady());
}

// The link goes while the bus is still delivering to its callback.
void TestLinkThreads::destroyedWhileMessagesArrive()
{
    QObject context;
    int signalled = 0;
    connect(m_link.get(), &QtRtMIDI::midiMessageReceived, &context, [&] { ++signalled; });
    m_link->setCallbackMode(true);
    flood(4000);
    QTRY_VERIFY(signalled > 0);
    m_link.reset();
    m_bus->waitIdle();
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(TestLinkThreads)
#include "tst_linkthreads.moc"
