/*
 * Converts the package header between its 16 file bytes and a struct, one field at a time, so
 * neither struct padding nor host byte order affects the file format.
 */
#include "firmware/FirmwareFileHeader.h"

namespace
{

uint32_t readWord(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void writeWord(uint8_t* b, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

FirmwareFileHeader FirmwareFileHeader::fromBytes(const uint8_t* bytes)
{
    // Nothing is validated here; the caller compares magic, product, size and CRC. Needs 16
    // readable bytes.
    FirmwareFileHeader header;
    header.magic = readWord(bytes);
    header.productID = bytes[4];
    header.majorVersion = bytes[5];
    header.minorVersion = bytes[6];
    header.reserved = bytes[7];
    header.dataSize = readWord(bytes + 8);
    header.dataCRC = readWord(bytes + 12);
    return header;
}

void FirmwareFileHeader::toBytes(uint8_t* bytes) const
{
    writeWord(bytes, magic);
    bytes[4] = productID;
    bytes[5] = majorVersion;
    bytes[6] = minorVersion;
    bytes[7] = reserved;
    writeWord(bytes + 8, dataSize);
    writeWord(bytes + 12, dataCRC);
}
