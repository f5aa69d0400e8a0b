/*
 * Checks how the link classifies incoming byte strings and which exact bytes it puts on the port,
 * using an in-memory bus instead of a MIDI driver. The bus and its single port pair live for the
 * whole run, while every test row gets a new link on port 0 and an emptied record of sent
 * messages. What the link sends goes through its backend into the bus's record, which is turned
 * into hex text and compared with the row's expectation. The backend factory has to be installed
 * and the pair added before the first link is made, and the factory is removed at the end.
 */
#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"
#include "support/HexBytes.h"

#include <QtTest>

#include <functional>
#include <map>
#include <memory>

// The frame: which messages each predicate accepts, and the bytes of every
// message the link builds, as they reach the port.
class TestMessageFormat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Qt Test pairs each function ending in _data with the slot of the same name and runs that
    // slot once per row, with init() and cleanup() around every run.
    void predicates_data();
    void predicates();
    void pgmChange_data();
    void pgmChange();
    void prependDataHeader_data();
    void prependDataHeader();
    void fixedRequests_data();
    void fixedRequests();
    void requestsFailWithoutPort();
    void requestsReportRefusedSend();

private:
    // Every message sent since the test began, " | " between them.
    QByteArray sentHex() const;

    // Declared before m_link and therefore destroyed after it, so a link that still exists never
    // outlives the bus it is attached to.
    VirtualMidiBus m_bus;
    VirtualMidiBus::PortPair m_unit{};
    std::unique_ptr<QtRtMIDI> m_link;
};

namespace {

// Which predicates hold, one letter each in this order; '-' where one does not:
// Z isZEKSysexMsg, O isOurZEKSysexMsg, G isZEKGlobals, S isZEKScriptData,
// A isZEKSysexAck, D isZEKSysexData, U isZEKUpdateResponse, P isPgmChange.
QByteArray predicateFlags(QtRtMIDI& link, std::vector<uint8_t>& m)
{
    // The order here must match the letters below, as the two arrays are joined by index alone. A
    // message that only the first two predicates accept gives "ZO------".
    const bool results[] = {QtRtMIDI::isZEKSysexMsg(m), link.isOurZEKSysexMsg(m),
                            link.isZEKGlobals(m),        link.isZEKScriptData(m),
                            link.isZEKSysexAck(m),       link.isZEKSysexData(m),
                            link.isZEKUpdateResponse(m), QtRtMIDI::isPgmChange(m)};
    // The string literal also holds a terminating NUL, so the array has nine elements; the loop's
    // fixed bound of 8 leaves it out. A new predicate needs a result, a letter and a higher bound.
    const char letters[] = "ZOGSADUP";
    QByteArray flags;
    for (int i = 0; i < 8; ++i)
        flags.append(results[i] ? letters[i] : '-');
    return flags;
}

// A message of `length` bytes: the header with `id`, command and sub-command,
// zero payload and a closing F7.
QByteArray frame(int id, int command, int sub, int length)
{
    // The length must be at least 1, because the last byte is written unconditionally. frame(5,
    // 0x32, 0, 11) gives f0 00 01 5b 05 32 00, three zero bytes and f7.
    QByteArray bytes(length, '\0');
    // The explicit casts are needed, since brace initialisation does not allow an int variable to
    // narrow to char.
    const char head[] = {'\xF0', 0x00, 0x01, 0x5B, char(id), char(command), char(sub)};
    // The second condition cuts the header off when the frame is shorter than seven bytes.
    for (int i = 0; i < 7 && i < length; ++i)
        bytes[i] = head[i];
    bytes[length - 1] = '\xF7';
    // Returned as hex text so that built frames and hand-written rows share one column;
    // predicates() turns both back into bytes.
    return bytes.toHex(' ');
}

} // namespace

void TestMessageFormat::initTestCase()
{
    // The factory must be in place before init() makes a link, because the link gets its backend
    // from it.
    QtRtMIDI::setBackendFactory(m_bus.factory());
    m_unit = m_bus.addPortPair("Tessaro");
}

void TestMessageFormat::init()
{
    // A new link for each row keeps the IDs and the error text of one row from reaching the next.
    m_link = std::make_unique<QtRtMIDI>();
    m_link->scanPorts(nullptr, nullptr);
    QVERIFY(m_link->selectPort(0));
    // Cleared last, so that neither the previous row nor opening the port can add to what this row
    // compares.
    m_bus.clearSentMessages();
}

void TestMessageFormat::cleanup()
{
    m_link.reset();
}

void TestMessageFormat::cleanupTestCase()
{
    // The factory is static and came from m_bus, so it is removed before the bus goes away with
    // the test object.
    QtRtMIDI::setBackendFactory({});
}

QByteArray TestMessageFormat::sentHex() const
{
    QByteArrayList result;
    for (const auto& sent : m_bus.sentMessages()) {
        // A message on another port adds an entry of its own, so the caller's comparison fails and
        // its output names the port.
        if (sent.port != "Tessaro")
            result.push_back("wrong port " + QByteArray::fromStdString(sent.port));
        result.push_back(toHex(sent.bytes));
    }
    // Two messages read as "C3 05 | C0 00"; if nothing was sent the result is empty.
    return result.join(" | ");
}

void TestMessageFormat::predicates_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("sysexID");
    QTest::addColumn<int>("altSysexID");
    QTest::addColumn<QByteArray>("holds");

    // Too short or not ours
    QTest::newRow("empty") << QByteArray() << 0 << 0xFF << QByteArray("--------");
    QTest::newRow("F0 alone") << QByteArray("F0") << 0 << 0xFF << QByteArray("--------");
    QTest::newRow("header without ID") << QByteArray("F0 00 01 5B") << 0 << 0xFF
                                       << QByteArray("--------");
    QTest::newRow("other maker") << QByteArray("F0 00 01 5C 07") << 7 << 0xFF
                                 << QByteArray("--------");
    QTest::newRow("no SysEx start") << QByteArray("F1 00 01 5B 07") << 7 << 0xFF
                                    << QByteArray("--------");
    QTest::newRow("universal SysEx") << QByteArray("F0 7E 00 06 02 F7") << 0 << 0xFF
                                     << QByteArray("--------");

    // Address: five bytes, no F7, are enough for the header tests
    QTest::newRow("5 bytes, ID 7 is ours") << QByteArray("F0 00 01 5B 07") << 7 << 0xFF
                                           << QByteArray("ZO------");
    // The main ID is 0 here, so only the alternate ID can make the message ours.
    QTest::newRow("5 bytes, alternate ID 7 is ours") << QByteArray("F0 00 01 5B 07") << 0 << 7
                                                     << QByteArray("ZO------");
    QTest::newRow("5 bytes, neither ID is 7") << QByteArray("F0 00 01 5B 07") << 0 << 0xFF
                                              << QByteArray("Z-------");
    QTest::newRow("alternate ID unset accepts the ID") << QByteArray("F0 00 01 5B 00") << 0
                                                       << 0xFF << QByteArray("ZO------");
    // Length, command and sub-command are those of a globals message, yet G stays off: the header
    // test accepts either ID, while the globals test compares with the main ID only.
    QTest::newRow("alternate ID does not serve the data tests")
        << frame(9, 0x34, 0x00, 18) << 0 << 9 << QByteArray("ZO------");

    // Ack: exactly 11 bytes
    QTest::newRow("ack") << frame(5, 0x32, 0, 11) << 5 << 0xFF << QByteArray("ZO--A---");
    // One byte less and one byte more than the valid ack show that the length is compared for
    // equality.
    QTest::newRow("ack of 10") << frame(5, 0x32, 0, 10) << 5 << 0xFF << QByteArray("ZO------");
    QTest::newRow("ack of 12") << frame(5, 0x32, 0, 12) << 5 << 0xFF << QByteArray("ZO------");
    QTest::newRow("ack for another ID") << frame(6, 0x32, 0, 11) << 5 << 0xFF
                                        << QByteArray("Z-------");

    // Update response: exactly 13 bytes, sub-command 2
    QTest::newRow("update response") << frame(5, 0x20, 0x02, 13) << 5 << 0xFF
                                     << QByteArray("ZO----U-");
    QTest::newRow("update response of 14") << frame(5, 0x20, 0x02, 14) << 5 << 0xFF
                                           << QByteArray("ZO------");
    // Length and command are right and only the sub-command differs, so this row fails if that
    // byte is not looked at.
    QTest::newRow("update data of 13") << frame(5, 0x20, 0x01, 13) << 5 << 0xFF
                                       << QByteArray("ZO------");
    QTest::newRow("update response for another ID") << frame(4, 0x20, 0x02, 13) << 5 << 0xFF
                                                    << QByteArray("Z-------");

    // Data messages: exactly 17 for isZEKSysexData, at least 18 for globals and script
    QTest::newRow("data of 16") << frame(5, 0x34, 0, 16) << 5 << 0xFF << QByteArray("ZO------");
    // At 17 bytes D holds for sub-command 0 as well as 4. One byte more turns D off and lets the
    // sub-command choose between G and S.
    QTest::newRow("data of 17 is no globals") << frame(5, 0x34, 0, 17) << 5 << 0xFF
                                              << QByteArray("ZO---D--");
    QTest::newRow("data of 17 is no script") << frame(5, 0x34, 4, 17) << 5 << 0xFF
                                             << QByteArray("ZO---D--");
    QTest::newRow("globals of 18") << frame(5, 0x34, 0, 18) << 5 << 0xFF
                                   << QByteArray("ZOG-----");
    QTest::newRow("script of 18") << frame(5, 0x34, 4, 18) << 5 << 0xFF
                                  << QByteArray("ZO-S----");
    QTest::newRow("long script") << frame(5, 0x34, 4, 8192) << 5 << 0xFF
                                 << QByteArray("ZO-S----");
    QTest::newRow("data of another block type") << frame(5, 0x34, 2, 18) << 5 << 0xFF
                                                << QByteArray("ZO------");
    QTest::newRow("globals for another ID") << frame(6, 0x34, 0, 18) << 5 << 0xFF
                                            << QByteArray("Z-------");
    QTest::newRow("script for another ID") << frame(6, 0x34, 4, 18) << 5 << 0xFF
                                           << QByteArray("Z-------");
    QTest::newRow("data of 17 for another ID") << frame(6, 0x34, 0, 17) << 5 << 0xFF
                                               << QByteArray("Z-------");
    // Written out by hand because frame() always closes with F7.
    QTest::newRow("globals without F7, the end is not checked")
        << QByteArray("F0 00 01 5B 05 34 00 00 00 00 00 00 00 00 00 00 00 00") << 5 << 0xFF
        << QByteArray("ZOG-----");
    // The message ends before the sub-command at index 6, so a predicate has to check the size
    // before reading that byte.
    QTest::newRow("command 0x34 cut short") << QByteArray("F0 00 01 5B 05 34") << 5 << 0xFF
                                            << QByteArray("ZO------");

    // Program change: two bytes, status 0xCn
    QTest::newRow("program change") << QByteArray("C3 05") << 0 << 0xFF
                                    << QByteArray("-------P");
    // The low four bits of the status are the channel, so CF has to pass just as C3 does.
    QTest::newRow("program change, channel 16") << QByteArray("CF 7F") << 0 << 0xFF
                                                << QByteArray("-------P");
    QTest::newRow("status alone") << QByteArray("C3") << 0 << 0xFF << QByteArray("--------");
    QTest::newRow("three bytes") << QByteArray("C3 05 00") << 0 << 0xFF
                                 << QByteArray("--------");
    QTest::newRow("control change") << QByteArray("B0 07") << 0 << 0xFF
                                    << QByteArray("--------");
}

// Short, empty and unterminated messages are in the table too: built with no
// spare capacity, any read past their end is caught by AddressSanitizer.
void TestMessageFormat::predicates()
{
    QFETCH(QByteArray, message);
    QFETCH(int, sysexID);
    QFETCH(int, altSysexID);
    QFETCH(QByteArray, holds);

    m_link->setSysexID(static_cast<unsigned char>(sysexID));
    m_link->setAltSysexID(static_cast<unsigned char>(altSysexID));
    std::vector<uint8_t> m = hexBytes(message);
    // The predicates are handed a modifiable vector; the copy lets the last check prove that none
    // of them changed it.
    const std::vector<uint8_t> before = m;
    QCOMPARE(predicateFlags(*m_link, m), holds);
    QCOMPARE(toHex(m), toHex(before));
}

void TestMessageFormat::pgmChange_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("program");
    QTest::addColumn<QByteArray>("sent");

    // 0x13 & 0x0F is 3, which gives status C3, and 0x85 & 0x7F is 05. Unmasked, the channel would
    // spill into the status bits and the program would no longer be a 7-bit data byte.
    QTest::newRow("channel and program masked") << 0x13 << 0x85 << QByteArray("C3 05");
    QTest::newRow("first channel, first program") << 0 << 0 << QByteArray("C0 00");
    QTest::newRow("last channel, last program") << 0x0F << 0x7F << QByteArray("CF 7F");
}

void TestMessageFormat::pgmChange()
{
    QFETCH(int, channel);
    QFETCH(int, program);
    QFETCH(QByteArray, sent);
    QVERIFY(m_link->pgmChange(static_cast<unsigned char>(channel),
                              static_cast<unsigned char>(program)));
    QCOMPARE(sentHex(), sent);
}

void TestMessageFormat::prependDataHeader_data()
{
    QTest::addColumn<int>("sysexID");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("result");

    // The six header bytes are all that is added. No F7 is appended, so the terminator has to come
    // from the caller, as in the next row.
    QTest::newRow("empty message") << 5 << QByteArray() << QByteArray("F0 00 01 5B 05 0B");
    QTest::newRow("in front of the caller's bytes")
        << 0x7F << QByteArray("01 02 F7") << QByteArray("F0 00 01 5B 7F 0B 01 02 F7");
}

void TestMessageFormat::prependDataHeader()
{
    QFETCH(int, sysexID);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, result);
    m_link->setSysexID(static_cast<unsigned char>(sysexID));
    std::vector<uint8_t> m = hexBytes(message);
    m_link->prependDataHeader(m);
    QCOMPARE(toHex(m), result);
    // The call only edits the vector in place; sending it is a separate step.
    QVERIFY(m_bus.sentMessages().empty());
}

void TestMessageFormat::fixedRequests_data()
{
    // The text is a key into the map in sendRequest(), not a part of the message.
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("sysexID");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("ID request") << "id" << 0 << QByteArray("F0 00 01 5B 03 F7");
    // This request has no ID byte: 03 directly follows the maker's bytes, so the 0x55 set on the
    // link must not appear.
    QTest::newRow("ID request ignores the unit's ID") << "id" << 0x55
                                                      << QByteArray("F0 00 01 5B 03 F7");
    // The 12 is the argument sendRequest() passes to sendNameReq(); it takes the place of the
    // link's own 0x55.
    QTest::newRow("name request names its own unit")
        << "name" << 0x55 << QByteArray("F0 00 01 5B 12 21 00 F7");
    QTest::newRow("globals request") << "globals" << 0x55
                                     << QByteArray("F0 00 01 5B 55 33 00 00 00 F7");
    QTest::newRow("script request") << "script" << 0x01
                                    << QByteArray("F0 00 01 5B 01 33 04 00 00 F7");
    QTest::newRow("update request") << "update" << 0x7F << QByteArray("F0 00 01 5B 7F 20 00 F7");
    QTest::newRow("update cancel") << "cancel" << 0x00 << QByteArray("F0 00 01 5B 00 20 04 F7");
}

namespace {

bool sendRequest(QtRtMIDI& link, const QString& request)
{
    // The lambdas hold the link by reference, which is fine because the map lives only for this
    // call.
    const std::map<QString, std::function<bool()>> requests = {
        {"id", [&] { return link.sendIDReq(); }},
        {"name", [&] { return link.sendNameReq(0x12); }},
        {"globals", [&] { return link.sendGlobalsReq(); }},
        {"script", [&] { return link.sendScriptReq(); }},
        {"update", [&] { return link.sendUpdateReq(); }},
        {"cancel", [&] { return link.sendUpdateCancel(); }},
    };
    // at() throws on an unknown key, so a misspelt request cannot pass as one that returned false.
    return requests.at(request)();
}

// Must list the same keys as the map in sendRequest(); a request left out here is skipped by both
// failure tests.
const QStringList allRequests = {"id", "name", "globals", "script", "update", "cancel"};

} // namespace

void TestMessageFormat::fixedRequests()
{
    QFETCH(QString, request);
    QFETCH(int, sysexID);
    QFETCH(QByteArray, sent);
    m_link->setSysexID(static_cast<unsigned char>(sysexID));
    QVERIFY(sendRequest(*m_link, request));
    QCOMPARE(sentHex(), sent);
}

void TestMessageFormat::requestsFailWithoutPort()
{
    // init() has already opened the port, so it must be closed to get a link without one.
    m_link->closePort();
    for (const QString& request : allRequests)
        QVERIFY2(!sendRequest(*m_link, request), qPrintable(request));
    QVERIFY(!m_link->pgmChange(0, 0));
    QVERIFY(m_bus.sentMessages().empty());
    // Without a port only the return value tells of the failure. The link is new, so its error
    // text is still empty.
    QCOMPARE(m_link->getErrorMessage(), QString());
}

void TestMessageFormat::requestsReportRefusedSend()
{
    // The condition holds for every message, so each send is refused with this text.
    m_bus.failSendsWhen([](const std::vector<uint8_t>&) { return true; }, "port refused");
    for (const QString& request : allRequests)
        QVERIFY2(!sendRequest(*m_link, request), qPrintable(request));
    QVERIFY(!m_link->pgmChange(0, 0));
    // The bus is shared by all tests, so the refusal is lifted again for any that run later.
    m_bus.failSendsWhen({}, {});
    QVERIFY(m_bus.sentMessages().empty());
    // The bus's own text must come through the link unchanged, and a refused message must not
    // count as sent.
    QCOMPARE(m_link->getErrorMessage(), QString("port refused"));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMessageFormat)
#include "tst_messageformat.moc"
