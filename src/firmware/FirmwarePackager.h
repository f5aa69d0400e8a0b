#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Makes firmware packages: enciphers an image chunk by chunk under a key and
// puts the header, with the check value the loader expects, in front of it.
class FirmwarePackager
{
public:
    static constexpr unsigned int CHUNK_SIZE = 512;

    // The whole package file for `image`. An image that is no whole number of
    // words gives a package that loads but cannot be deciphered back; the
    // packaging tool refuses such images.
    static QByteArray makePackage(const QByteArray& image, uint8_t productID, uint8_t majorVersion,
                                  uint8_t minorVersion, const uint32_t* key);
    // Enciphers `length` bytes in place on the package's 512-byte grid. A last
    // chunk that is no whole number of words is filled with 0xFF to enciphering;
    // only its own bytes are kept.
    static void encipherImage(uint8_t* data, unsigned int length, const uint32_t* key);
    // The inverse for images of whole words (the only ones that can be undone).
    static void decipherImage(uint8_t* data, unsigned int length, const uint32_t* key);
    // A deterministic stand-in for a firmware image, for development packages.
    static QByteArray syntheticImage(unsigned int size);
    // 32 hex digits: the key's 16 bytes in order, read as little-endian words.
    static bool parseKey(const QString& hex, uint32_t* key);
};
