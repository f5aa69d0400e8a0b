/*
 * Runs one QtRtMIDI link against an in-process bus, so that pairing, opening, polling, callbacks
 * and sending are checked without a MIDI service. Each test gets a new bus and link, adds ports,
 * scans them, selects a pair, and then pushes bytes in through the bus or looks at what the link
 * sent out. Ports have to be on the bus before the scan that should find them. Tests that expect a
 * polled message let the bus go idle first; those that listen to the signals wait with the QTRY
 * macros, since delivery crosses from the bus's thread to the main one.
 */
#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"
#include "support/HexBytes.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

// Port pairing, opening, the two receive modes and the sorting of incoming
// messages, through the in-process MIDI bus.
class TestPortManager : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after each test function and each data row, so no
    // port, id or open pair carries over from one row to the next.
    void init();
    void cleanup();

    void noPorts();
    void autoPairing_data();
    void autoPairing();
    void namedPairing_data();
    void namedPairing();
    void portNameOfMissingPair();
    void selectPortPastTheListKeepsOpenPair();
    void selectPortOpenFailure_data();
    void selectPortOpenFailure();
    void reopeningKeepsTheCallback();

    void receiveWithInputClosed();
    void pollingKeepsOrderAndFlushEmpties();
    void pollingQueueHoldsNinetyNine();
    void callbackModeQueuesNothing();
    void queuedMessagesWaitForPolling();

    void sendWithOutputClosedOrEmpty();
    void sendRefused();

    void sorting_data();
    void sorting();
    void sortingBadInput_data();
    void sortingBadInput();

private:
    // Opens pair `index` and reports it as "input:output" in the bus's port
    // order, found by sending through it in both directions.
    QString probePair(unsigned int index);
    void addPorts(const QStringList& inputs, const QStringList& outputs);

    // Declared before m_link, so that even plain member destruction takes the link down before the
    // bus.
    std::unique_ptr<VirtualMidiBus> m_bus;
    // Bus ids in the order the ports were added. probePair() reports positions in these two lists,
    // not the ids themselves, so a test that uses it has to fill both, as addPorts() does.
    std::vector<unsigned int> m_inputIds;
    std::vector<unsigned int> m_outputIds;
    std::unique_ptr<QtRtMIDI> m_link;
};

namespace {

// A far end that keeps what reaches its output port.
class Recorder : public VirtualMidiBus::Device {
public:
    // The lock lets the bus deliver on one thread while the test reads on another.
    void receive(const std::vector<uint8_t>& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    }
    // Returns a copy made under the lock, so the caller can walk it while receive() goes on
    // appending.
    std::vector<std::vector<uint8_t>> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_messages;
};

// What reached the main thread through queued connections, and from which thread.
struct Received {
    // Kept as hex text in order of arrival, so that a failed comparison prints readable bytes.
    QByteArrayList data;
    QStringList texts;
    // Starts true and can only be cleared, so it proves something only once at least one message
    // has arrived.
    bool allInMainThread = true;
    // Written on the emitting thread.
    std::atomic<bool> allEmittedElsewhere{true};
};

// `context` must go before `received`: with it go the deliveries still queued.
void listen(QtRtMIDI& link, QObject* context, Received& received)
{
    // A queued connection runs the lambda in the thread of `context`, here the main one, and only
    // while its event loop runs. The plain members of `received` therefore need no lock.
    QObject::connect(
        &link, &QtRtMIDI::midiMessageReceived, context,
        [&received](std::vector<uint8_t> message) {
            received.data.push_back(toHex(message));
            received.allInMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        Qt::QueuedConnection);
    QObject::connect(
        &link, &QtRtMIDI::textMessageReceived, context,
        [&received](QString text) {
            received.texts.push_back(text);
            received.allInMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        Qt::QueuedConnection);
    // Connected directly below, so it runs inside the emit, on whatever thread that is. This is
    // why the flag it clears is atomic while the others are not.
    auto emittedElsewhere = [&received] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            received.allEmittedElsewhere = false;
    };
    QObject::connect(&link, &QtRtMIDI::midiMessageReceived, context, emittedElsewhere,
                     Qt::DirectConnection);
    QObject::connect(&link, &QtRtMIDI::textMessageReceived, context, emittedElsewhere,
                     Qt::DirectConnection);
}

// A program change, which sorting lets through, used as an end marker: once it arrives, what was
// sent before it has been dealt with. The text must match the output of toHex() exactly, because
// tests compare against it.
const QByteArray SENTINEL("C0 7F");

} // namespace

void TestPortManager::init()
{
    // The factory has to be in place before the link is built, or the link would not get its
    // backend from this bus.
    m_bus = std::make_unique<VirtualMidiBus>();
    QtRtMIDI::setBackendFactory(m_bus->factory());
    m_inputIds.clear();
    m_outputIds.clear();
    m_link = std::make_unique<QtRtMIDI>();
}

void TestPortManager::cleanup()
{
    // The link goes first because its backend came from the bus. Clearing the factory before the
    // bus goes keeps a later link from being built on a bus that no longer exists.
    m_link.reset();
    QtRtMIDI::setBackendFactory({});
    m_bus.reset();
}

void TestPortManager::addPorts(const QStringList& inputs, const QStringList& outputs)
{
    // Every port gets an id of its own, also when names repeat, so position i in the id list
    // matches position i in `inputs`.
    for (const QString& name : inputs)
        m_inputIds.push_back(m_bus->addInputPort(name.toStdString()));
    for (const QString& name : outputs)
        m_outputIds.push_back(m_bus->addOutputPort(name.toStdString()));
}

// Each input sends a program change carrying its own position, so the bytes that arrive name the
// open input. Each output has a recorder, and the one that hears the probe names the open output.
// With inputs A, B, A and outputs A, A, B, pair 1 gives "1:2". If several ports were connected
// they would all be listed, as in "0,2:1", and the comparison would fail. The link must be in
// polling mode.
QString TestPortManager::probePair(unsigned int index)
{
    // Has no colon, so it can't be mistaken for a pair.
    if (!m_link->selectPort(index))
        return QStringLiteral("not opened");
    std::vector<std::shared_ptr<Recorder>> recorders;
    for (unsigned int id : m_outputIds) {
        recorders.push_back(std::make_shared<Recorder>());
        m_bus->attach(id, recorders.back());
    }
    // The position travels as a MIDI data byte, which leaves room for 128 inputs.
    for (size_t i = 0; i < m_inputIds.size(); ++i)
        m_bus->sendToEditor(m_inputIds[i], {0xC0, static_cast<uint8_t>(i)});
    std::vector<uint8_t> probe{0xC1, 0x00};
    m_link->sendMessage(probe);
    // Both directions have to settle first; otherwise the loop below could find the queue empty
    // while a message is still on its way.
    m_bus->waitIdle();

    QStringList in;
    std::vector<uint8_t> message;
    // Reads until nothing is left, so the next probe starts with an empty queue.
    while (m_link->receiveMessage(message))
        in << QString::number(message[1]);
    QStringList out;
    for (size_t k = 0; k < recorders.size(); ++k) {
        // Only whether a recorder heard something counts, not what it heard.
        if (!recorders[k]->messages().empty())
            out << QString::number(k);
        m_bus->detach(m_outputIds[k], recorders[k]);
    }
    return in.join(',') + ':' + out.join(',');
}

// A scan that finds nothing still announces the list, once per call, for automatic and named
// pairing alike. Index 0 is then already past the end and is refused.
void TestPortManager::noPorts()
{
    QSignalSpy changed(m_link.get(), &QtRtMIDI::portListChanged);
    m_link->scanPorts(nullptr, nullptr);
    QCOMPARE(m_link->portCount(), 0u);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m_link->selectPort(0));
    QVERIFY(!m_link->portsReady());

    m_link->scanPorts("Tessaro", "Tessaro");
    QCOMPARE(m_link->portCount(), 0u);
    QCOMPARE(changed.count(), 2);
}

void TestPortManager::autoPairing_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("pairs");

    // Pairs are listed in input order. Input 0 takes the first output A (0), input 1 takes B (2),
    // and input 2, the second A, takes the second output A (1).
    QTest::newRow("n-th input with n-th output of its name")
        << QStringList{"A", "B", "A"} << QStringList{"A", "A", "B"}
        << QStringList{"0:0", "1:2", "2:1"};
    // X leaves no gap: pair 1 is input 2, so a pair's index is not the index of its input.
    QTest::newRow("input without an output is left out")
        << QStringList{"A", "X", "B"} << QStringList{"B", "A"} << QStringList{"0:1", "2:0"};
    // The second A finds its only possible partner already taken and gets no pair.
    QTest::newRow("more inputs of a name than outputs")
        << QStringList{"A", "A"} << QStringList{"A"} << QStringList{"0:0"};
    QTest::newRow("outputs without inputs") << QStringList{"B"} << QStringList{"A", "C", "B"}
                                            << QStringList{"0:2"};
    // With no pair expected, the loop in autoPairing() does not run and two empty lists are
    // compared.
    QTest::newRow("case matters") << QStringList{"tessaro"} << QStringList{"Tessaro"}
                                  << QStringList{};
}

// Opens each pair found and compares the real connections with the expected list, so a pair with
// the right name but the wrong port is noticed.
void TestPortManager::autoPairing()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, pairs);
    addPorts(inputs, outputs);

    QSignalSpy changed(m_link.get(), &QtRtMIDI::portListChanged);
    m_link->scanPorts(nullptr, nullptr);
    QCOMPARE(changed.count(), 1);
    QStringList found;
    for (unsigned int i = 0; i < m_link->portCount(); ++i) {
        found << probePair(i);
        // A pair carries the name of its input. For "2:1" the part before the colon picks
        // inputs[2].
        QCOMPARE(m_link->portName(i), inputs.at(found.last().section(':', 0, 0).toInt()));
    }
    QCOMPARE(found, pairs);

    // One name missing means auto pairing too.
    m_link->scanPorts(nullptr, "A");
    QCOMPARE(m_link->portCount(), static_cast<unsigned int>(pairs.size()));
}

void TestPortManager::namedPairing_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QString>("inName");
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QString>("pair");

    // The two wanted names differ from each other, so automatic pairing could join only "Other",
    // as "0:1". The expected "1:0" therefore shows that the names were used, and that the first of
    // two equal ports wins on both sides.
    const QStringList ins{"Other", "Unit In", "Unit In"};
    const QStringList outs{"Unit Out", "Other", "Unit Out"};
    QTest::newRow("first of each name") << ins << outs << "Unit In"
                                        << "Unit Out"
                                        << "1:0";
    QTest::newRow("only the output present") << QStringList{"Other"} << outs << "Unit In"
                                             << "Unit Out" << QString();
    QTest::newRow("only the input present") << ins << QStringList{"Other"} << "Unit In"
                                            << "Unit Out" << QString();
    QTest::newRow("case differs") << ins << outs << "unit in"
                                  << "Unit Out" << QString();
    // This row and the next try a part of the name in each direction: only the whole name matches.
    QTest::newRow("name contained in the port's") << ins << outs << "Unit"
                                                  << "Unit" << QString();
    QTest::newRow("port's name contained in the name") << ins << outs << "Unit In 2"
                                                       << "Unit Out 2" << QString();
    QTest::newRow("UTF-8 names compared as given")
        << QStringList{"Ünit"} << QStringList{"Ünit"} << "Ünit"
        << "Ünit"
        << "0:0";
}

// A named scan yields one pair or none; an empty `pair` stands for none.
void TestPortManager::namedPairing()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, outputs);
    QFETCH(QString, inName);
    QFETCH(QString, outName);
    QFETCH(QString, pair);
    addPorts(inputs, outputs);

    QSignalSpy changed(m_link.get(), &QtRtMIDI::portListChanged);
    // The toUtf8() temporaries live until the end of this statement, so the two pointers are good
    // for the duration of the call and no longer.
    m_link->scanPorts(inName.toUtf8().constData(), outName.toUtf8().constData());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_link->portCount(), pair.isEmpty() ? 0u : 1u);
    if (!pair.isEmpty()) {
        QCOMPARE(probePair(0), pair);
        QCOMPARE(m_link->portName(0), inName);
    }
}

// Index 2 is one past a list of two and gives an empty name.
void TestPortManager::portNameOfMissingPair()
{
    addPorts({"A", "B"}, {"A", "B"});
    m_link->scanPorts(nullptr, nullptr);
    QCOMPARE(m_link->portName(1), QString("B"));
    QCOMPARE(m_link->portName(2), QString());
    // No new scan follows: the name has to become empty as soon as the port is gone, while pair 0
    // keeps its name.
    m_bus->removeInputPort(m_inputIds[1]);
    QCOMPARE(m_link->portName(1), QString());
    QCOMPARE(m_link->portName(0), QString("A"));
}

void TestPortManager::selectPortPastTheListKeepsOpenPair()
{
    addPorts({"A"}, {"A"});
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    // portCount() is the first index past the list, 1 here. The refusal must come before the open
    // pair is touched.
    QVERIFY(!m_link->selectPort(m_link->portCount()));
    // Checked before probePair(), which selects the pair again and would hide that it had been
    // closed.
    QVERIFY(m_link->portsReady());
    QCOMPARE(probePair(0), QString("0:0"));
}

void TestPortManager::selectPortOpenFailure_data()
{
    QTest::addColumn<bool>("inputFails");
    QTest::newRow("input fails to open") << true;
    QTest::newRow("output fails to open") << false;
}

// A failed open leaves both directions closed and keeps the library's text,
// also after a later success.
void TestPortManager::selectPortOpenFailure()
{
    QFETCH(bool, inputFails);
    const auto unit = m_bus->addPortPair("Unit");
    m_inputIds = {unit.input};
    m_outputIds = {unit.output};
    m_link->scanPorts(nullptr, nullptr);
    // Opened successfully first, so that the checks after the failure show open directions being
    // closed and not ones that were never open.
    QVERIFY(m_link->selectPort(0));

    // Serves both rows, although it names the input class: what counts is that the text comes back
    // unchanged.
    const std::string text = "MidiInJack::openPort: JACK error creating port";
    if (inputFails)
        m_bus->failNextInputOpen(text);
    else
        m_bus->failNextOutputOpen(text);
    // Selecting the pair that is already open opens it anew, which is what lets the prepared
    // failure strike.
    QVERIFY(!m_link->selectPort(0));
    QCOMPARE(m_link->getErrorMessage(), QString::fromStdString(text));
    QVERIFY(!m_link->portsReady());

    // Filled beforehand to show that a refused read leaves the caller's buffer alone.
    std::vector<uint8_t> kept = hexBytes("01 02");
    m_bus->sendToEditor(unit.input, hexBytes("C0 01"));
    m_bus->waitIdle();
    QVERIFY(!m_link->receiveMessage(kept));
    QCOMPARE(toHex(kept), QByteArray("01 02"));
    std::vector<uint8_t> message = hexBytes("C0 01");
    QVERIFY(!m_link->sendMessage(message));
    QVERIFY(m_bus->sentMessages().empty());

    // The prepared failure is used up by one open, so the same call now succeeds.
    QVERIFY(m_link->selectPort(0));
    QCOMPARE(m_link->getErrorMessage(), QString::fromStdString(text));
}

// Selects the pair a second time after callback mode was switched on. The message must still come
// out as a signal, without another call to setCallbackMode().
void TestPortManager::reopeningKeepsTheCallback()
{
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_link->setCallbackMode(true);
    QVERIFY(m_link->selectPort(0));

    // Locals are destroyed in reverse order, so `context`, declared second, goes first, as
    // listen() requires.
    Received received;
    QObject context;
    listen(*m_link, &context, received);
    m_bus->sendToEditor(unit.input, hexBytes("C5 10"));
    QTRY_COMPARE(received.data, QByteArrayList{"C5 10"});
}

// A closed input gives no message, whether it was never opened or was closed with a message
// waiting. In both cases the buffer stays as it was and no error text is set.
void TestPortManager::receiveWithInputClosed()
{
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    std::vector<uint8_t> message = hexBytes("AA BB");
    QVERIFY(!m_link->receiveMessage(message));
    QCOMPARE(toHex(message), QByteArray("AA BB"));

    QVERIFY(m_link->selectPort(0));
    m_bus->sendToEditor(unit.input, hexBytes("C0 01"));
    // Makes sure the message is waiting before the port closes; otherwise the check below would
    // not show that it is withheld.
    m_bus->waitIdle();
    m_link->closePort();
    QVERIFY(!m_link->receiveMessage(message));
    QCOMPARE(toHex(message), QByteArray("AA BB"));
    QCOMPARE(m_link->getErrorMessage(), QString());
}

// Of the five messages sent, F8 and FE are filtered out. Two of the other three are read in the
// order sent, and the last is left for flushInput() to remove.
void TestPortManager::pollingKeepsOrderAndFlushEmpties()
{
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_bus->sendToEditor(unit.input, hexBytes("F0 00 01 5B 05 1F 00 41 F7"));
    m_bus->sendToEditor(unit.input, hexBytes("C0 02"));
    // Timing and active sensing never arrive.
    m_bus->sendToEditor(unit.input, hexBytes("F8"));
    m_bus->sendToEditor(unit.input, hexBytes("FE"));
    m_bus->sendToEditor(unit.input, hexBytes("F0 00 01 5B 05 34 00 F7"));
    m_bus->waitIdle();

    std::vector<uint8_t> message;
    QVERIFY(m_link->receiveMessage(message));
    QCOMPARE(toHex(message), QByteArray("F0 00 01 5B 05 1F 00 41 F7"));
    QVERIFY(m_link->receiveMessage(message));
    QCOMPARE(toHex(message), QByteArray("C0 02"));

    m_link->flushInput();
    QVERIFY(!m_link->receiveMessage(message));
    // With the input open, an empty queue clears the buffer, unlike a closed input, which leaves
    // it untouched.
    QVERIFY(message.empty());
}

// Sends 150 messages without reading. The queue keeps the first 99 and drops the 51 that come
// after, so the oldest messages survive an overflow.
void TestPortManager::pollingQueueHoldsNinetyNine()
{
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    // The remainder keeps the value within a data byte's range of 0 to 127. It starts again at 0
    // with message 128, beyond the 99 that are read back.
    for (int i = 0; i < 150; ++i)
        m_bus->sendToEditor(unit.input, {0xC0, static_cast<uint8_t>(i % 128)});
    m_bus->waitIdle();

    int count = 0;
    std::vector<uint8_t> message;
    while (m_link->receiveMessage(message)) {
        // Equal numbers show that the kept messages are 0 to 98, in order and without a gap.
        QCOMPARE(int(message[1]), count);
        ++count;
    }
    QCOMPARE(count, 99);
}

// Polls right after each send, while the message may or may not have been delivered yet: in
// callback mode the answer has to be false either way.
void TestPortManager::callbackModeQueuesNothing()
{
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_link->setCallbackMode(true);
    Received received;
    QObject context;
    listen(*m_link, &context, received);

    for (int i = 0; i < 20; ++i) {
        m_bus->sendToEditor(unit.input, {0xC0, static_cast<uint8_t>(i)});
        std::vector<uint8_t> message;
        QVERIFY(!m_link->receiveMessage(message));
    }
    // All 20 have to be in before the mode changes, since one still under way could otherwise end
    // up in the polling queue.
    QTRY_COMPARE(received.data.size(), qsizetype(20));
    m_link->setCallbackMode(false);
    // Back in polling mode, the queue must hold nothing from the time the callback was installed.
    std::vector<uint8_t> message;
    QVERIFY(!m_link->receiveMessage(message));
}

// Messages that waited in polling mode are not handed to a callback installed later.
void TestPortManager::queuedMessagesWaitForPolling()
{
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_bus->sendToEditor(unit.input, hexBytes("C0 01"));
    // The message has to be in the queue before the callback is installed, or it would simply be
    // delivered through it.
    m_bus->waitIdle();

    Received received;
    QObject context;
    listen(*m_link, &context, received);
    m_link->setCallbackMode(true);
    m_bus->sendToEditor(unit.input, hexBytes(SENTINEL));
    // Comparing the whole list shows that the sentinel came alone and C0 01 was not handed over
    // with it.
    QTRY_COMPARE(received.data, QByteArrayList{SENTINEL});

    m_link->setCallbackMode(false);
    std::vector<uint8_t> message;
    // The waiting message survived both changes of mode and is still first in the queue.
    QVERIFY(m_link->receiveMessage(message));
    QCOMPARE(toHex(message), QByteArray("C0 01"));
}

void TestPortManager::sendWithOutputClosedOrEmpty()
{
    m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    std::vector<uint8_t> message = hexBytes("F0 00 01 5B 03 F7");
    // The ports are scanned but no pair is selected yet, so the output is closed and both ways of
    // sending refuse.
    QVERIFY(!m_link->sendMessage(message));
    QVERIFY(!m_link->sendSysex(message.data(), static_cast<unsigned int>(message.size())));

    QVERIFY(m_link->selectPort(0));
    // With the output open, length zero is refused as well, with or without a pointer. Neither
    // kind of refusal sets an error text; that is kept for failures the library reports.
    std::vector<uint8_t> empty;
    QVERIFY(!m_link->sendMessage(empty));
    QVERIFY(!m_link->sendSysex(message.data(), 0));
    QVERIFY(!m_link->sendSysex(nullptr, 0));
    QVERIFY(m_bus->sentMessages().empty());
    QCOMPARE(m_link->getErrorMessage(), QString());

    // Sent exactly as given: no F0 or F7 added.
    std::vector<uint8_t> bare = hexBytes("00 01 5B");
    QVERIFY(m_link->sendMessage(bare));
    // The length decides, not the vector: 3 sends F0 00 01 out of the six bytes.
    QVERIFY(m_link->sendSysex(message.data(), 3));
    const auto sent = m_bus->sentMessages();
    QCOMPARE(sent.size(), size_t(2));
    QCOMPARE(toHex(sent[0].bytes), QByteArray("00 01 5B"));
    QCOMPARE(toHex(sent[1].bytes), QByteArray("F0 00 01"));
}

// A failure inside the library comes back as false plus its text, not as an exception. It strikes
// once, so the second send goes through, and the count of one shows that the refused message never
// reached the bus.
void TestPortManager::sendRefused()
{
    m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_bus->failNextSend("MidiOutJack::sendMessage: not enough space in output buffer.");
    std::vector<uint8_t> message = hexBytes("F0 00 01 5B 03 F7");
    QVERIFY(!m_link->sendMessage(message));
    QCOMPARE(m_link->getErrorMessage(),
             QString("MidiOutJack::sendMessage: not enough space in output buffer."));
    QVERIFY(m_link->sendMessage(message));
    QCOMPARE(m_bus->sentMessages().size(), size_t(1));
}

void TestPortManager::sorting_data()
{
    // Each row gives the incoming bytes, the data messages that should be passed on and the texts
    // that should be passed on. Both lists empty means the message is dropped.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArrayList>("data");
    QTest::addColumn<QStringList>("texts");

    const QByteArrayList none;
    QTest::newRow("program change passes") << QByteArray("C5 10") << QByteArrayList{"C5 10"}
                                           << QStringList{};
    // Dropped by its status byte, whatever its length, as the two-byte row after it shows.
    QTest::newRow("control change dropped") << QByteArray("B0 07 64") << none << QStringList{};
    QTest::newRow("two-byte control change dropped") << QByteArray("B0 07") << none
                                                     << QStringList{};
    // Text starts at the eighth byte: F0 00 01 5B, the unit's ID 05, the command 1F and one more
    // byte come before it. 48 69 then gives "Hi".
    QTest::newRow("text") << QByteArray("F0 00 01 5B 05 1F 00 48 69 F7") << none
                          << QStringList{"Hi"};
    QTest::newRow("empty text") << QByteArray("F0 00 01 5B 05 1F 00 F7") << none
                                << QStringList{""};
    // One byte shorter than the empty text above: F7 stands where the byte after the command would
    // be, so the message is too short for text and passes as data.
    QTest::newRow("7 bytes with command 1F is data")
        << QByteArray("F0 00 01 5B 05 1F F7") << QByteArrayList{"F0 00 01 5B 05 1F F7"}
        << QStringList{};
    // Each byte becomes the character with that code. C3 A9 would be a single character if the
    // text were decoded as UTF-8; here it stays two.
    QTest::newRow("one character per byte")
        << QByteArray("F0 00 01 5B 05 1F 00 E9 C3 A9 F7") << none
        << QStringList{QString(QChar(0xE9)) + QChar(0xC3) + QChar(0xA9)};
    QTest::newRow("text ends at the first F7")
        << QByteArray("F0 00 01 5B 05 1F 00 41 F7 42 F7") << none << QStringList{"A"};
    QTest::newRow("text without F7 runs to the end")
        << QByteArray("F0 00 01 5B 05 1F 00 41 42") << none << QStringList{"AB"};
    // Neither the ID, 7E, nor the byte after the command, 33, affects whether it counts as text.
    QTest::newRow("text of any unit") << QByteArray("F0 00 01 5B 7E 1F 33 4F 4B F7") << none
                                      << QStringList{"OK"};
    QTest::newRow("other maker dropped") << QByteArray("F0 7E 00 06 02 F7") << none
                                         << QStringList{};
    const QByteArray globals("F0 00 01 5B 42 34 00 00 00 00 00 00 00 00 00 00 00 F7");
    // The expected value goes through hexBytes() and toHex() so that it has the same format as the
    // recorded data.
    QTest::newRow("data of another unit passes whole")
        << globals << QByteArrayList{toHex(hexBytes(globals))} << QStringList{};
    QTest::newRow("ID request passes") << QByteArray("F0 00 01 5B 03 F7")
                                       << QByteArrayList{"F0 00 01 5B 03 F7"} << QStringList{};
}

// Delivered on the bus's thread, received in the main thread with the bytes
// unchanged. A program change sent after each message shows that nothing else
// was going to arrive.
void TestPortManager::sorting()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArrayList, data);
    QFETCH(QStringList, texts);
    const auto unit = m_bus->addPortPair("Unit");
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    m_link->setCallbackMode(true);
    Received received;
    QObject context;
    listen(*m_link, &context, received);

    m_bus->sendToEditor(unit.input, hexBytes(message));
    m_bus->sendToEditor(unit.input, hexBytes(SENTINEL));
    // The isEmpty() test comes first because last() must not be called on an empty list.
    QTRY_VERIFY(!received.data.isEmpty() && received.data.last() == SENTINEL);
    // Removes the marker, leaving only what the message under test produced.
    received.data.removeLast();
    QCOMPARE(received.data, data);
    // Both signals are queued to the same `context`, so a text emitted before the sentinel is
    // already in the list by now.
    QCOMPARE(received.texts, texts);
    // The sentinel alone passes through both thread checks, so the flags mean something even in
    // rows where the message is dropped.
    QVERIFY(received.allInMainThread);
    QVERIFY(received.allEmittedElsewhere);
}

void TestPortManager::sortingBadInput_data()
{
    QTest::addColumn<QByteArray>("message");
    // The number of signals expected, of either kind. It turns from 0 to 1 between four bytes and
    // five: a header without an ID is dropped, while one with an ID is passed on even though F7 is
    // missing.
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one byte") << QByteArray("C0") << 0;
    QTest::newRow("SysEx start alone") << QByteArray("F0") << 0;
    QTest::newRow("header cut short") << QByteArray("F0 00 01") << 0;
    QTest::newRow("header without ID") << QByteArray("F0 00 01 5B") << 0;
    QTest::newRow("header and ID, unterminated") << QByteArray("F0 00 01 5B 05") << 1;
    QTest::newRow("text command, 6 bytes") << QByteArray("F0 00 01 5B 05 1F") << 1;
    QTest::newRow("text command, 7 bytes") << QByteArray("F0 00 01 5B 05 1F 00") << 1;
    QTest::newRow("text, unterminated") << QByteArray("F0 00 01 5B 05 1F 00 41") << 1;
}

// Called as the MIDI service calls it, with messages that end early; nothing
// past the message is read (AddressSanitizer) and no bad pointer is followed.
void TestPortManager::sortingBadInput()
{
    QFETCH(QByteArray, message);
    QFETCH(int, expected);
    // No port is opened and the callback runs in this thread, so both spies have counted by the
    // time receiveCB() returns.
    QSignalSpy data(m_link.get(), &QtRtMIDI::midiMessageReceived);
    QSignalSpy texts(m_link.get(), &QtRtMIDI::textMessageReceived);

    std::vector<uint8_t> m = hexBytes(message);
    QtRtMIDI::receiveCB(0.0, &m, m_link.get());
    QCOMPARE(data.count() + texts.count(), expected);
    // A missing link and a missing message are each ignored; the count stays where it was.
    QtRtMIDI::receiveCB(0.0, &m, nullptr);
    QtRtMIDI::receiveCB(0.0, nullptr, m_link.get());
    QCOMPARE(data.count() + texts.count(), expected);
}

// Gives the tests an event loop for the queued deliveries without needing a display.
QTEST_GUILESS_MAIN(TestPortManager)
#include "tst_portmanager.moc"
