#pragma once

#include <cstdint>

// The 16-byte plain header in front of the enciphered image of a firmware package.
struct FirmwareFileHeader {
    static constexpr unsigned int SIZE = 16;
    // "ZKF" and 0x01, read as one little-endian word.
    static constexpr uint32_t MAGIC = 0x01464B5Au;

    uint32_t magic = 0;
    uint8_t productID = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    uint8_t reserved = 0;
    uint32_t dataSize = 0;
    uint32_t dataCRC = 0;

    // Fields from the 16 file bytes at `bytes` (little-endian), and back.
    static FirmwareFileHeader fromBytes(const uint8_t* bytes);
    void toBytes(uint8_t* bytes) const;
};
