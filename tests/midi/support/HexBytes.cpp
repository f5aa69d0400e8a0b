#include "HexBytes.h"

std::vector<uint8_t> hexBytes(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    // Built from a range, the vector's capacity is its size: a read past the
    // message is a read past the allocation, which AddressSanitizer reports.
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

QByteArray toHex(const unsigned char* data, unsigned int length)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length))
        .toHex(' ')
        .toUpper();
}

QByteArray toHex(const std::vector<uint8_t>& bytes)
{
    return toHex(bytes.data(), static_cast<unsigned int>(bytes.size()));
}
