/*
 * Checks the block cipher in three ways: against known key, plain and cipher triples, by a round
 * trip over generated words, and against a second implementation kept here. The data functions
 * supply the rows for the test whose name they extend. The cipher overwrites its buffer, so the
 * tests compare it with an untouched copy or a known result. Lengths count 32-bit words, even in
 * the byte form.
 */
#include "firmware/Btea.h"

#include <QtTest>

#include <cstdint>
#include <vector>

// The XXTEA cipher against the published vectors and the published reference.
class TestCipher : public QObject
{
    Q_OBJECT

private slots:
    void publishedVectors_data();
    void publishedVectors();
    void roundTrip_data();
    void roundTrip();
    void matchesReference_data();
    void matchesReference();
    void oneWordBlockIsEnciphered();
    void byteFormIsLittleEndian();
};

using Words = std::vector<uint32_t>;
Q_DECLARE_METATYPE(Words)

namespace
{

// The reference routine as its authors published it: n > 0 enciphers,
// n < 0 deciphers, and |n| = 1 is processed like any other length.
void referenceBtea(uint32_t* v, int n, const uint32_t key[4])
{
    const uint32_t delta = 0x9e3779b9;
    uint32_t y = 0, z = 0, sum = 0;
    unsigned p = 0, rounds = 0, e = 0;
// Reads y, z, sum, p and e as they stand at each use, so the order of the assignments around it
// matters. Both p & 3 and e lie in 0 to 3, so their XOR always picks one of the four key words.
#define MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
    if (n > 0) {
        // Shorter blocks get more rounds: 58 for one word, 32 for two, 16 for five, and 6 from 53
        // words on, where 52 / n is 0.
        rounds = 6 + 52 / n;
        sum = 0;
        z = v[n - 1];
        do {
            sum += delta;
            e = (sum >> 2) & 3;
            for (p = 0; p < unsigned(n - 1); p++) {
                y = v[p + 1];
                z = v[p] += MX;
            }
            // The last word's right-hand neighbour is the first word, already changed in this
            // round. The loop has left p at n - 1, which MX needs to pick the key word.
            y = v[0];
            z = v[n - 1] += MX;
        } while (--rounds);
    } else if (n < 0) {
        n = -n;
        rounds = 6 + 52 / n;
        // Starts from the sum that enciphering ended with, modulo 2^32, and steps it back to 0
        // while the words are undone from last to first.
        sum = rounds * delta;
        y = v[0];
        do {
            e = (sum >> 2) & 3;
            for (p = n - 1; p > 0; p--) {
                z = v[p - 1];
                y = v[p] -= MX;
            }
            z = v[n - 1];
            y = v[0] -= MX;
            sum -= delta;
        } while (--rounds);
    }
#undef MX
}

Words pattern(unsigned int n, uint32_t seed)
{
    Words words(n);
    for (unsigned int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        words[i] = seed;
    }
    return words;
}

const uint32_t KEY[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

} // namespace

void TestCipher::publishedVectors_data()
{
    QTest::addColumn<Words>("key");
    QTest::addColumn<Words>("plain");
    QTest::addColumn<Words>("cipher");

    QTest::newRow("n=2, zero key")
        << Words{0, 0, 0, 0} << Words{0, 0} << Words{0x053704ab, 0x575d8c80};
    QTest::newRow("n=2") << Words{0x08040201, 0x80402010, 0xf8fcfeff, 0x80c0e0f0} << Words{0, 0}
                         << Words{0xe28be7d1, 0x8a7246c7};
    QTest::newRow("n=3") << Words{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}
                         << Words{0xa8137c15, 0x575eba50, 0x91776d30}
                         << Words{0xef1c60b2, 0x72b778b0, 0x6abaccab};
    QTest::newRow("n=4") << Words{0xaaaaaaaa, 0xaaaaaaaa, 0xaaaaaaaa, 0xaaaaaaaa}
                         << Words{0x08040201, 0x80402010, 0xf8fcfeff, 0x80c0e0f0}
                         << Words{0x069fa1c0, 0x39d6b0eb, 0xf727aa25, 0xd0b2c64c};
}

void TestCipher::publishedVectors()
{
    QFETCH(Words, key);
    QFETCH(Words, plain);
    QFETCH(Words, cipher);

    Words v = plain;
    btea_encrypt(v.data(), unsigned(v.size()), key.data());
    QCOMPARE(v, cipher);
    btea_decrypt(v.data(), unsigned(v.size()), key.data());
    QCOMPARE(v, plain);
}

void TestCipher::roundTrip_data()
{
    QTest::addColumn<unsigned int>("n");
    QTest::newRow("2 words") << 2u;
    QTest::newRow("128 words, one package chunk") << 128u;
}

void TestCipher::roundTrip()
{
    QFETCH(unsigned int, n);
    const Words plain = pattern(n, n);
    Words v = plain;
    btea_encrypt(v.data(), n, KEY);
    // Two functions that did nothing would also pass the round trip, so the block must differ in
    // between.
    QVERIFY(v != plain);
    btea_decrypt(v.data(), n, KEY);
    QCOMPARE(v, plain);
}

void TestCipher::matchesReference_data()
{
    QTest::addColumn<unsigned int>("n");
    QTest::newRow("1") << 1u;
    QTest::newRow("2") << 2u;
    QTest::newRow("5") << 5u;
    QTest::newRow("53, fewest rounds below 128") << 53u;
    QTest::newRow("128") << 128u;
}

void TestCipher::matchesReference()
{
    QFETCH(unsigned int, n);
    const Words input = pattern(n, 77);

    Words ours = input;
    Words theirs = input;
    btea_encrypt(ours.data(), n, KEY);
    referenceBtea(theirs.data(), int(n), KEY);
    QCOMPARE(ours, theirs);

    ours = input;
    theirs = input;
    // Deciphers the input itself, not the result above, so that a fault in enciphering cannot mask
    // one here.
    btea_decrypt(ours.data(), n, KEY);
    referenceBtea(theirs.data(), -int(n), KEY);
    QCOMPARE(ours, theirs);
}

// One word is its own neighbour: 58 rounds each add a function of the word to
// itself, so the block changes and deciphering does not give it back.
void TestCipher::oneWordBlockIsEnciphered()
{
    uint32_t v = 0x000000AB;
    btea_encrypt(&v, 1, KEY);
    QVERIFY(v != 0x000000AB);

    // The byte 0xAB followed by three 0xFF bytes, read little-endian: what a last chunk of one
    // byte looks like once it is filled up to a word.
    uint32_t w = 0xFFFFFFAB;
    uint32_t reference = w;
    btea_decrypt(&w, 1, KEY);
    referenceBtea(&reference, -1, KEY);
    QCOMPARE(w, reference);
    QVERIFY(w != 0xFFFFFFAB);
}

void TestCipher::byteFormIsLittleEndian()
{
    const uint32_t key[4] = {0, 0, 0, 0};
    uint8_t bytes[8] = {};
    btea_encrypt_bytes(bytes, 2, key);
    // The cipher words of the zero-key vector, low byte first: 0x053704ab becomes ab 04 37 05.
    const uint8_t expected[8] = {0xab, 0x04, 0x37, 0x05, 0x80, 0x8c, 0x5d, 0x57};
    QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes), 8),
             QByteArray(reinterpret_cast<const char*>(expected), 8));
    btea_decrypt_bytes(bytes, 2, key);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes), 8), QByteArray(8, '\0'));
}

QTEST_APPLESS_MAIN(TestCipher)
#include "tst_cipher.moc"
