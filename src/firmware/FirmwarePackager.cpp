/*
 * Builds a firmware package by enciphering a copy of the image in independent 512-byte chunks,
 * taking the check value over the enciphered bytes and putting the plain header in front. The same
 * chunk routine serves both directions, and the key parser turns hex text into the four words the
 * cipher takes.
 */
#include "firmware/FirmwarePackager.h"

#include "firmware/Btea.h"
#include "firmware/FirmwareFileHeader.h"
#include "firmware/FirmwareUpdate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace
{

void cipherChunks(uint8_t* data, unsigned int length, const uint32_t* key, bool encrypt)
{
    const unsigned int chunkSize = FirmwarePackager::CHUNK_SIZE;
    uint8_t scratch[chunkSize];
    for (unsigned int offset = 0; offset < length; offset += chunkSize) {
        const unsigned int chunk = std::min(chunkSize, length - offset);
        // Filling before copying pads a short last chunk. With length 1030 the chunks are 512, 512
        // and 6; the last is ciphered as (6 + 3) / 4 = 2 words, the final two bytes being 0xFF,
        // and 6 bytes are copied back.
        std::memset(scratch, 0xFF, sizeof(scratch));
        std::memcpy(scratch, data + offset, chunk);
        if (encrypt)
            btea_encrypt_bytes(scratch, (chunk + 3) / 4, key);
        else
            btea_decrypt_bytes(scratch, (chunk + 3) / 4, key);
        std::memcpy(data + offset, scratch, chunk);
    }
}

} // namespace

void FirmwarePackager::encipherImage(uint8_t* data, unsigned int length, const uint32_t* key)
{
    cipherChunks(data, length, key, true);
}

void FirmwarePackager::decipherImage(uint8_t* data, unsigned int length, const uint32_t* key)
{
    cipherChunks(data, length, key, false);
}

QByteArray FirmwarePackager::makePackage(const QByteArray& image, uint8_t productID,
                                         uint8_t majorVersion, uint8_t minorVersion,
                                         const uint32_t* key)
{
    // The non-const data() call below detaches this copy, so the caller's image stays plain.
    QByteArray stored = image;
    auto* data = reinterpret_cast<uint8_t*>(stored.data());
    const auto length = static_cast<unsigned int>(stored.size());
    encipherImage(data, length, key);

    FirmwareFileHeader header;
    header.magic = FirmwareFileHeader::MAGIC;
    header.productID = productID;
    header.majorVersion = majorVersion;
    header.minorVersion = minorVersion;
    header.dataSize = length;
    // Taken over the stored bytes exactly as the loader checks them: a short
    // last chunk does not decipher back to the image, so no other way agrees.
    header.dataCRC = FirmwareUpdate::calcFileCRC(data, length, key);

    QByteArray package(FirmwareFileHeader::SIZE, '\0');
    header.toBytes(reinterpret_cast<uint8_t*>(package.data()));
    return package + stored;
}

QByteArray FirmwarePackager::syntheticImage(unsigned int size)
{
    QByteArray image(static_cast<qsizetype>(size), '\0');
    // The seed must not be zero, because xorshift would then yield zeros forever.
    uint32_t state = 0x54534631u;
    for (unsigned int i = 0; i < size; ++i) {
        // xorshift32: cheap, repeatable, and every byte value occurs.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image[static_cast<qsizetype>(i)] = static_cast<char>(state >> 24);
    }
    return image;
}

bool FirmwarePackager::parseKey(const QString& hex, uint32_t* key)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!form.match(hex).hasMatch())
        return false;
    // fromHex skips characters that are not hex digits, so the form is checked first to be sure of
    // the 16 bytes indexed below. Text starting 01020304 gives key[0] = 0x04030201.
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    for (int w = 0; w < 4; ++w) {
        key[w] = 0;
        for (int b = 0; b < 4; ++b)
            key[w] |= uint32_t(uint8_t(bytes[w * 4 + b])) << (8 * b);
    }
    return true;
}
