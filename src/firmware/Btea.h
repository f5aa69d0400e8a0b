#pragma once

#include <cstdint>

// XXTEA (Corrected Block TEA) over n 32-bit words in place, with a 128-bit key.
// A one-word block is processed too (58 rounds, the word being its own
// neighbour); in that case the cipher is not invertible.
void btea_encrypt(uint32_t* v, unsigned int n, const uint32_t* key);
void btea_decrypt(uint32_t* v, unsigned int n, const uint32_t* key);

// The same over `words` (1 to 128, one package chunk) little-endian words
// stored at `bytes`, whatever the host's byte order; other counts do nothing.
void btea_encrypt_bytes(uint8_t* bytes, unsigned int words, const uint32_t* key);
void btea_decrypt_bytes(uint8_t* bytes, unsigned int words, const uint32_t* key);
