/*
 * Enciphers and deciphers blocks of 32-bit words in place, mixing each word with its neighbours in
 * a ring, the running sum and one of the four key words. The byte versions both go through one
 * helper, which unpacks little-endian bytes into a local word buffer, runs the cipher and packs
 * the result back. That way package data gives the same result on a host of either byte order, and
 * the bytes need no alignment.
 */
#include "firmware/Btea.h"

namespace
{

constexpr uint32_t DELTA = 0x9E3779B9u;

inline uint32_t mx(uint32_t y, uint32_t z, uint32_t sum, unsigned int p, unsigned int e,
                   const uint32_t* key)
{
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

} // namespace

void btea_encrypt(uint32_t* v, unsigned int n, const uint32_t* key)
{
    if (n < 1)
        return;
    // Short blocks get more rounds: 128 words take 6 + 0 = 6, 26 words take 6 + 2 = 8. Decryption
    // must derive the same count.
    unsigned int rounds = 6 + 52 / n;
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y = 0;
    do {
        sum += DELTA;
        const unsigned int e = (sum >> 2) & 3;
        unsigned int p = 0;
        for (; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx(y, z, sum, p, e, key);
        }
        y = v[0];
        z = v[n - 1] += mx(y, z, sum, p, e, key);
    } while (--rounds);
}

void btea_decrypt(uint32_t* v, unsigned int n, const uint32_t* key)
{
    if (n < 1)
        return;
    unsigned int rounds = 6 + 52 / n;
    // Starts at the sum the last encryption round used, wrapping modulo 2^32, and steps down by
    // DELTA to undo the rounds in reverse.
    uint32_t sum = rounds * DELTA;
    uint32_t y = v[0];
    uint32_t z = 0;
    do {
        const unsigned int e = (sum >> 2) & 3;
        unsigned int p = n - 1;
        for (; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(y, z, sum, p, e, key);
        }
        z = v[n - 1];
        y = v[0] -= mx(y, z, sum, p, e, key);
        sum -= DELTA;
    } while (--rounds);
}

namespace
{

constexpr unsigned int MAX_WORDS = 128;

void loadWords(const uint8_t* bytes, uint32_t* words, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i, bytes += 4)
        words[i] = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                   (uint32_t(bytes[3]) << 24);
}

void storeWords(const uint32_t* words, uint8_t* bytes, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b)
            *bytes++ = static_cast<uint8_t>(words[i] >> (8 * b));
}

// Works through a fixed buffer: the package's blocks are at most 128 words.
void cipherBytes(uint8_t* bytes, unsigned int words, const uint32_t* key, bool encrypt)
{
    // The bounds keep the fixed buffer from overflowing; a refused count leaves the caller's bytes
    // as they were.
    if (words < 1 || words > MAX_WORDS)
        return;
    uint32_t buffer[MAX_WORDS];
    loadWords(bytes, buffer, words);
    if (encrypt)
        btea_encrypt(buffer, words, key);
    else
        btea_decrypt(buffer, words, key);
    storeWords(buffer, bytes, words);
}

} // namespace

void btea_encrypt_bytes(uint8_t* bytes, unsigned int words, const uint32_t* key)
{
    cipherBytes(bytes, words, key, true);
}

void btea_decrypt_bytes(uint8_t* bytes, unsigned int words, const uint32_t* key)
{
    cipherBytes(bytes, words, key, false);
}
