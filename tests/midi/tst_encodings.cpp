/*
 * Checks the static conversion functions of QtRtMIDI against fixed rows, and the encoders against
 * their decoders over a run of lengths. Most rows are hex text that hexBytes turns into bytes, and
 * toHex turns results back into text for the comparison. encodeMCoded7 and decodeBlock take the
 * capacity and report the written count through one variable, so the capacity tests check the
 * result, the count and a guard byte behind the buffer. A link is built before the tests because
 * its constructor fills the table that the CRC checks need.
 */
#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"
#include "support/HexBytes.h"

#include <QtTest>

#include <memory>

// The 7-bit encodings, the carried numbers and the CRC, byte for byte.
class TestEncodings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs a slot once for each row of the slot with the same name plus _data; the names
    // and types in QFETCH must match the columns added there. A slot without such a partner runs
    // once.
    void mcoded7_data();
    void mcoded7();
    void mcoded7Capacity_data();
    void mcoded7Capacity();
    void mcoded7DecodeOddLengths_data();
    void mcoded7DecodeOddLengths();
    void mcoded7RoundTrip();

    void block_data();
    void block();
    void decodeBlockCapacity_data();
    void decodeBlockCapacity();
    void blockRoundTrip();

    void conversions_data();
    void conversions();
    void conversionRoundTrips();

    void crc_data();
    void crc();
    void crcTable_data();
    void crcTable();

    void convertToVector_data();
    void convertToVector();

private:
    // Declared before the link and so destroyed after it, as the link is built with this bus's
    // factory.
    VirtualMidiBus m_bus;
    std::unique_ptr<QtRtMIDI> m_link;
};

namespace {

// A byte past the capacity that no encoder may touch.
constexpr unsigned char CANARY = 0xA5;

// The same length and seed give the same bytes, so a failing length can be repeated. Seed 1 starts
// 0B 30 (11, then 37 + 11 = 48). The odd step 37 takes the product through all 256 byte values,
// and the xor changes the sequence every eight bytes.
std::vector<uint8_t> pattern(unsigned int length, unsigned int seed)
{
    std::vector<uint8_t> bytes(length);
    for (unsigned int i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((i * 37u + seed * 11u) ^ (i >> 3));
    return bytes;
}

} // namespace

void TestEncodings::initTestCase()
{
    // The link's constructor is what fills the CRC table.
    QtRtMIDI::setBackendFactory(m_bus.factory());
    m_link = std::make_unique<QtRtMIDI>();
}

void TestEncodings::cleanupTestCase()
{
    // The link goes while its bus still exists; then an empty factory replaces the one taken from
    // m_bus.
    m_link.reset();
    QtRtMIDI::setBackendFactory({});
}

// A group is a header and up to seven bytes with bit 7 cleared. The header keeps the cleared bits,
// from bit 6 for the first byte down to bit 0 for the seventh: in 81 02 FF they come from the
// first and third byte, so it is 40 + 10 = 50.
void TestEncodings::mcoded7_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("three bytes") << QByteArray("81 02 FF") << QByteArray("50 01 02 7F");
    QTest::newRow("one full group and one byte")
        << QByteArray("80 01 02 03 04 05 C6 87")
        << QByteArray("41 00 01 02 03 04 05 46 40 07");
    QTest::newRow("seven high bytes")
        << QByteArray("FF FF FF FF FF FF FF") << QByteArray("7F 7F 7F 7F 7F 7F 7F 7F");
    QTest::newRow("single low byte") << QByteArray("00") << QByteArray("00 00");
    // The last 80 is seventh in its group, so the second header is 01. With the header's bits in
    // the opposite order the two headers would be 01 and 40.
    QTest::newRow("two groups, high bits at both ends")
        << QByteArray("80 00 00 00 00 00 01 00 00 00 00 00 00 80")
        << QByteArray("40 00 00 00 00 00 00 01 01 00 00 00 00 00 00 00");
}

void TestEncodings::mcoded7()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, encoded);
    const std::vector<uint8_t> src = hexBytes(input);
    const std::vector<uint8_t> expected = hexBytes(encoded);

    std::vector<uint8_t> dst(expected.size() + 1, CANARY);
    // Goes in as the capacity, here just enough, and comes back as the number of bytes written.
    unsigned int dstLen = static_cast<unsigned int>(expected.size());
    QVERIFY(QtRtMIDI::encodeMCoded7(src.data(), static_cast<unsigned int>(src.size()),
                                    dst.data(), dstLen));
    QCOMPARE(toHex(dst.data(), dstLen), toHex(expected));
    QCOMPARE(dst.back(), CANARY);

    // Decoding works in place and returns the shorter length, so it gets a copy.
    std::vector<uint8_t> decoded = expected;
    const unsigned int n =
        QtRtMIDI::decodeMCoded7(decoded.data(), static_cast<unsigned int>(decoded.size()));
    QCOMPARE(toHex(decoded.data(), n), toHex(src));
}

void TestEncodings::mcoded7Capacity_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<unsigned int>("capacity");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("capacity exactly the encoded length")
        << QByteArray("81 02 FF") << 4u << true << QByteArray("50 01 02 7F");
    // FF finds no room, and its bit is left out of the header too: 40 stands for 81 alone.
    QTest::newRow("one byte less") << QByteArray("81 02 FF") << 3u << false
                                   << QByteArray("40 01 02");
    // The header takes its place before any data byte, and stays 00 when none follows.
    QTest::newRow("room for the header only") << QByteArray("81 02 FF") << 1u << false
                                              << QByteArray("00");
    QTest::newRow("no room") << QByteArray("81") << 0u << false << QByteArray();
    // Nothing to write counts as fitting, even with no room at all.
    QTest::newRow("empty input, no room") << QByteArray() << 0u << true << QByteArray();
    QTest::newRow("empty input, room") << QByteArray() << 6u << true << QByteArray();
    // The first group takes eight bytes and the second header the ninth. There is no room for 07,
    // so the call fails but still reports nine bytes.
    QTest::newRow("second group's header reaches the capacity")
        << QByteArray("80 01 02 03 04 05 C6 87") << 9u << false
        << QByteArray("41 00 01 02 03 04 05 46 00");
}

// Whatever the capacity, the encoder reports what it wrote and writes no byte
// past the capacity; the capacity's worth of the buffer is cleared first.
void TestEncodings::mcoded7Capacity()
{
    QFETCH(QByteArray, input);
    QFETCH(unsigned int, capacity);
    QFETCH(bool, fits);
    QFETCH(QByteArray, written);
    const std::vector<uint8_t> src = hexBytes(input);

    std::vector<uint8_t> dst(capacity + 1, CANARY);
    unsigned int dstLen = capacity;
    QCOMPARE(QtRtMIDI::encodeMCoded7(src.data(), static_cast<unsigned int>(src.size()),
                                     dst.data(), dstLen),
             fits);
    QCOMPARE(toHex(dst.data(), dstLen), toHex(hexBytes(written)));
    // The buffer started out full of canaries, so a zero here was written by the encoder. With
    // empty input and capacity 6 this covers all six bytes.
    for (unsigned int i = dstLen; i < capacity; ++i)
        QCOMPARE(dst[i], uint8_t(0));
    QCOMPARE(dst[capacity], CANARY);
}

void TestEncodings::mcoded7DecodeOddLengths_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("a header alone yields nothing") << QByteArray("7F") << QByteArray();
    QTest::newRow("a trailing header yields nothing")
        << QByteArray("41 00 01 02 03 04 05 46 40") << QByteArray("80 01 02 03 04 05 C6");
    // The last group may be shorter than seven. Header 60 is bits 6 and 5, so 01 becomes 81 and 02
    // becomes 82.
    QTest::newRow("a short group") << QByteArray("60 01 02") << QByteArray("81 82");
}

// Truncated input: nothing past `length` is read (ASan) and a lone header gives no byte.
void TestEncodings::mcoded7DecodeOddLengths()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    // This buffer is both input and output. In the empty row data() may be null, with length 0.
    std::vector<uint8_t> data = hexBytes(encoded);
    const unsigned int n =
        QtRtMIDI::decodeMCoded7(data.data(), static_cast<unsigned int>(data.size()));
    QCOMPARE(toHex(data.data(), n), toHex(hexBytes(decoded)));
}

// Every length across several group boundaries, every byte value.
void TestEncodings::mcoded7RoundTrip()
{
    for (unsigned int length = 0; length <= 300; ++length) {
        const std::vector<uint8_t> src = pattern(length, length);
        // One header for each group begun, rounded up: 7 bytes take 7 + 1 = 8, and 8 bytes take 8
        // + 2 = 10.
        const unsigned int expectedLength = length + (length + 6) / 7;
        std::vector<uint8_t> dst(expectedLength + 1, CANARY);
        // One more than needed, so a count left at the capacity fails the next check.
        unsigned int dstLen = static_cast<unsigned int>(dst.size());
        QVERIFY(QtRtMIDI::encodeMCoded7(src.data(), length, dst.data(), dstLen));
        QCOMPARE(dstLen, expectedLength);
        // Inside a SysEx message data bytes must keep bit 7 clear, as MIDI uses it to mark status
        // bytes.
        for (unsigned int i = 0; i < dstLen; ++i)
            QVERIFY2(dst[i] < 0x80, qPrintable(QString("byte %1 of %2").arg(i).arg(length)));
        const unsigned int n = QtRtMIDI::decodeMCoded7(dst.data(), dstLen);
        QCOMPARE(toHex(dst.data(), n), toHex(src));
    }
}

// Here a group is always eight bytes: seven data bytes, filled up with zeros, and then the header,
// which comes last but has the same bit order as in the rows for mcoded7.
void TestEncodings::block_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("three bytes") << QByteArray("81 02 FF")
                                 << QByteArray("01 02 7F 00 00 00 00 50");
    QTest::newRow("one full group and one byte")
        << QByteArray("80 01 02 03 04 05 C6 87")
        << QByteArray("00 01 02 03 04 05 46 41 07 00 00 00 00 00 00 40");
    // The encoder writes length / 7 + 1 groups, so a multiple of seven gets a further group of
    // zeros: 7 bytes become 16, and no bytes become 8.
    QTest::newRow("seven bytes end in a zero group")
        << QByteArray("01 02 03 04 05 06 07")
        << QByteArray("01 02 03 04 05 06 07 00 00 00 00 00 00 00 00 00");
    QTest::newRow("seven high bytes")
        << QByteArray("FF FF FF FF FF FF FF")
        << QByteArray("7F 7F 7F 7F 7F 7F 7F 7F 00 00 00 00 00 00 00 00");
    QTest::newRow("no bytes") << QByteArray() << QByteArray("00 00 00 00 00 00 00 00");
}

void TestEncodings::block()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, encoded);
    const std::vector<uint8_t> src = hexBytes(input);
    // Filled beforehand, so that the comparison fails if encodeBlock appends to the vector and
    // does not replace its contents.
    std::vector<uint8_t> out = hexBytes("EE EE EE");
    QVERIFY(QtRtMIDI::encodeBlock(src.data(), static_cast<unsigned int>(src.size()), out));
    // The row's text is compared as it stands, so it must be spelled the way toHex prints.
    QCOMPARE(toHex(out), encoded);
}

void TestEncodings::decodeBlockCapacity_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<unsigned int>("capacity");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("decoded");

    const QByteArray one("01 02 7F 00 00 00 00 50");
    const QByteArray two("00 01 02 03 04 05 46 41 07 00 00 00 00 00 00 40");
    // The four fill zeros come out as well, since the encoding does not carry the input's length.
    QTest::newRow("room for the group") << one << 8u << true
                                        << QByteArray("81 02 FF 00 00 00 00");
    // All seven bytes are written, yet the result is false because the count has met the capacity.
    // A true result needs at least one spare byte: 8 for one group, 15 for two.
    QTest::newRow("capacity reached at the group's end")
        << one << 7u << false << QByteArray("81 02 FF 00 00 00 00");
    // The bytes that fit already have their high bits back, 01 as 81, although the header stands
    // at the group's end.
    QTest::newRow("capacity inside the group") << one << 2u << false << QByteArray("81 02");
    QTest::newRow("no room") << one << 0u << false << QByteArray();
    QTest::newRow("no input") << QByteArray() << 4u << true << QByteArray();
    QTest::newRow("two groups")
        << two << 15u << true
        << QByteArray("80 01 02 03 04 05 C6 87 00 00 00 00 00 00");
    QTest::newRow("two groups, room for one") << two << 7u << false
                                              << QByteArray("80 01 02 03 04 05 C6");
    QTest::newRow("a trailing partial group is not read")
        << QByteArray("01 02 7F 00 00 00 00 50 01 02 03") << 20u << true
        << QByteArray("81 02 FF 00 00 00 00");
}

void TestEncodings::decodeBlockCapacity()
{
    QFETCH(QByteArray, encoded);
    QFETCH(unsigned int, capacity);
    QFETCH(bool, complete);
    QFETCH(QByteArray, decoded);
    std::vector<uint8_t> src = hexBytes(encoded);

    std::vector<uint8_t> dst(capacity + 1, CANARY);
    unsigned int dstLen = capacity;
    QCOMPARE(QtRtMIDI::decodeBlock(src.data(), static_cast<unsigned int>(src.size()),
                                   dst.data(), dstLen),
             complete);
    QCOMPARE(toHex(dst.data(), dstLen), toHex(hexBytes(decoded)));
    QCOMPARE(dst[capacity], CANARY);
}

// Decoding gives the input back followed by the fill of its last group.
void TestEncodings::blockRoundTrip()
{
    for (unsigned int length = 0; length <= 64; ++length) {
        const std::vector<uint8_t> src = pattern(length, 3 * length + 1);
        std::vector<uint8_t> encoded;
        QVERIFY(QtRtMIDI::encodeBlock(src.data(), length, encoded));
        QCOMPARE(encoded.size(), size_t(8 * (length / 7 + 1)));

        const unsigned int groups = static_cast<unsigned int>(encoded.size() / 8);
        // The extra byte keeps the count below the capacity, without which decodeBlock returns
        // false.
        std::vector<uint8_t> decoded(7 * groups + 1);
        unsigned int dstLen = static_cast<unsigned int>(decoded.size());
        QVERIFY(QtRtMIDI::decodeBlock(encoded.data(), static_cast<unsigned int>(encoded.size()),
                                      decoded.data(), dstLen));
        QCOMPARE(dstLen, 7 * groups);
        // Fill cannot be told from data: 8 input bytes take two groups and come back as 14, the
        // last six zero.
        std::vector<uint8_t> expected = src;
        expected.resize(7 * groups, 0);
        QCOMPARE(toHex(decoded.data(), dstLen), toHex(expected));
    }
}

void TestEncodings::conversions_data()
{
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<unsigned int>("input");
    QTest::addColumn<unsigned int>("output");
    // The output as it is stored in a message, little-endian.
    QTest::addColumn<QByteArray>("carried");

    // Each 7 bits of the value get a byte of their own: 0x1234 has 0x34 in bits 0 to 6 and 0x24 in
    // bits 7 to 13.
    QTest::newRow("16 to 14") << "16to14" << 0x1234u << 0x2434u << QByteArray("34 24");
    QTest::newRow("16 to 14 drops bits 14 and 15")
        << "16to14" << 0xFFFFu << 0x7F7Fu << QByteArray("7F 7F");
    QTest::newRow("14 to 16") << "14to16" << 0x2434u << 0x1234u << QByteArray("34 12");
    QTest::newRow("14 to 16 ignores bits 7 and 15")
        << "14to16" << 0x80B4u << 0x0034u << QByteArray("34 00");
    // From the lowest 7 bits up the parts are 0x78, 0x2C, 0x51 and 0x11; bit 28 belongs to none of
    // them.
    QTest::newRow("32 to 28") << "32to28" << 0x12345678u << 0x11512C78u
                              << QByteArray("78 2C 51 11");
    QTest::newRow("32 to 28, largest")
        << "32to28" << 0x0FFFFFFFu << 0x7F7F7F7Fu << QByteArray("7F 7F 7F 7F");
    QTest::newRow("32 to 28 drops bits 28 to 31")
        << "32to28" << 0xF0000000u << 0u << QByteArray("00 00 00 00");
    QTest::newRow("28 to 32 loses bit 28 of the value")
        << "28to32" << 0x11512C78u << 0x2345678u << QByteArray("78 56 34 02");
    QTest::newRow("28 to 32 ignores every bit 7")
        << "28to32" << 0x80808080u << 0u << QByteArray("00 00 00 00");
}

void TestEncodings::conversions()
{
    QFETCH(QString, conversion);
    QFETCH(unsigned int, input);
    QFETCH(unsigned int, output);
    QFETCH(QByteArray, carried);

    unsigned int result = 0;
    int width = 4;
    // A new row must use one of the four names, as any other ends up in convert28To32Bit.
    if (conversion == "16to14" || conversion == "14to16") {
        const auto v = static_cast<unsigned short>(input);
        result = conversion == "16to14" ? QtRtMIDI::convert16To14Bit(v)
                                        : QtRtMIDI::convert14To16Bit(v);
        width = 2;
    } else {
        result = conversion == "32to28" ? QtRtMIDI::convert32To28Bit(input)
                                        : QtRtMIDI::convert28To32Bit(input);
    }
    QCOMPARE(QString::number(result, 16), QString::number(output, 16));
    std::vector<uint8_t> bytes;
    // Shifting takes the lowest byte first whatever the machine's own byte order.
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<uint8_t>(result >> (8 * i)));
    QCOMPARE(toHex(bytes), carried);
}

void TestEncodings::conversionRoundTrips()
{
    // Covers all 14-bit values; from 0x4000 on, the dropped bits would keep the value from coming
    // back.
    for (unsigned int v = 0; v < 0x4000; ++v) {
        const unsigned short carried = QtRtMIDI::convert16To14Bit(static_cast<unsigned short>(v));
        QVERIFY((carried & 0x8080) == 0);
        QCOMPARE(QtRtMIDI::convert14To16Bit(carried), static_cast<unsigned short>(v));
    }
    // Values on both sides of each 7-bit border, such as 0x3FFF and 0x4000, up to the largest that
    // 28 bits hold.
    for (unsigned int v : {0u, 1u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x1FFFFFu, 0x200000u,
                           0x0ABCDEF1u, 0x0FFFFFFFu}) {
        const unsigned int carried = QtRtMIDI::convert32To28Bit(v);
        QVERIFY((carried & 0x80808080u) == 0);
        QCOMPARE(QtRtMIDI::convert28To32Bit(carried), v);
    }
}

void TestEncodings::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<unsigned int>("seed");
    QTest::addColumn<unsigned int>("crc");

    // This column is plain text, not hex: the CRC runs over nine ASCII digits.
    QTest::newRow("check value") << QByteArray("123456789") << 0xFFFFFFFFu << 0xFC891918u;
    QTest::newRow("no bytes") << QByteArray() << 0xFFFFFFFFu << 0u;
    // Without data only the inversion at the end is left, so the result is the seed with every bit
    // flipped.
    QTest::newRow("no bytes, other seed") << QByteArray() << 0x12345678u << 0xEDCBA987u;
    QTest::newRow("zero seed") << QByteArray("123456789") << 0u << 0x765E7680u;
}

void TestEncodings::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(unsigned int, seed);
    QFETCH(unsigned int, crc);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    QCOMPARE(QString::number(QtRtMIDI::calcCRC(bytes, static_cast<unsigned int>(data.size()), seed), 16),
             QString::number(crc, 16));
}

void TestEncodings::crcTable_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<unsigned int>("value");

    QTest::newRow("0") << 0 << 0u;
    QTest::newRow("1") << 1 << 0x04C11DB7u;
    // Entry 1 shifted left by one bit, as in a table built from the most significant bit down.
    QTest::newRow("2") << 2 << 0x09823B6Eu;
    QTest::newRow("128") << 128 << 0x690CE0EEu;
    QTest::newRow("255") << 255 << 0xB1F740B4u;
}

void TestEncodings::crcTable()
{
    QFETCH(int, entry);
    QFETCH(unsigned int, value);
    QCOMPARE(QString::number(QtRtMIDI::crcTableEntries()[entry], 16), QString::number(value, 16));
}

void TestEncodings::convertToVector_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("data");

    // If the old bytes were only overwritten, 03 04 would be left at the end.
    QTest::newRow("replaces longer contents") << QByteArray("01 02 03 04") << QByteArray("AA BB");
    QTest::newRow("into an empty vector") << QByteArray() << QByteArray("F0 00 F7");
    QTest::newRow("no bytes empties it") << QByteArray("01 02") << QByteArray();
}

void TestEncodings::convertToVector()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, data);
    std::vector<uint8_t> out = hexBytes(before);
    const std::vector<uint8_t> src = hexBytes(data);
    QtRtMIDI::convertToVector(out, src.data(), static_cast<unsigned int>(src.size()));
    QCOMPARE(toHex(out), toHex(src));
}

QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
