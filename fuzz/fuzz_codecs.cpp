// The block and 7-bit decoders on any bytes, and both encodings round trip.
#include "midi/QtRtMIDI.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void decodeAnything(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> src(data, data + size);
    std::vector<unsigned char> dst(size + 8);
    // Holds the room in `dst` going in and the decoded length coming out, so a larger value
    // afterwards means the decoder claims more than the buffer holds.
    unsigned int dstLen = static_cast<unsigned int>(dst.size());
    QtRtMIDI::decodeBlock(src.data(), static_cast<unsigned int>(src.size()), dst.data(), dstLen);
    if (dstLen > dst.size())
        std::abort();
    // This decoder works in place and gets its own copy. Its output may never be longer than its
    // input.
    std::vector<unsigned char> coded(data, data + size);
    if (QtRtMIDI::decodeMCoded7(coded.data(), static_cast<unsigned int>(coded.size())) > size)
        std::abort();
}

void blockRoundTrip(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> encoded;
    QtRtMIDI::encodeBlock(data, static_cast<unsigned int>(size), encoded);
    // Data bytes inside a MIDI SysEx message must have the top bit clear.
    for (uint8_t byte : encoded)
        if (byte & 0x80)
            std::abort();
    std::vector<unsigned char> decoded(size + 8);
    unsigned int length = static_cast<unsigned int>(decoded.size());
    // The decoded length may exceed the input's, so only the first `size` bytes are compared. For
    // an empty input memcmp is skipped, as its pointers may be null.
    if (!QtRtMIDI::decodeBlock(encoded.data(), static_cast<unsigned int>(encoded.size()),
                               decoded.data(), length) ||
        length < size || (size > 0 && std::memcmp(decoded.data(), data, size) != 0))
        std::abort();
}

void mcoded7RoundTrip(const uint8_t* data, size_t size)
{
    // The coding adds one byte for every seven or part of seven: 8 bytes need 10, and this gives 8
    // + 1 + 2 = 11.
    std::vector<unsigned char> coded(size + size / 7 + 2);
    unsigned int length = static_cast<unsigned int>(coded.size());
    if (!QtRtMIDI::encodeMCoded7(data, static_cast<unsigned int>(size), coded.data(), length))
        std::abort();
    for (unsigned int i = 0; i < length; ++i)
        if (coded[i] & 0x80)
            std::abort();
    // Decoding overwrites `coded`, which is why that buffer is compared with the input afterwards.
    // Unlike the block coding, the length must match exactly.
    const unsigned int decoded = QtRtMIDI::decodeMCoded7(coded.data(), length);
    if (decoded != size || (size > 0 && std::memcmp(coded.data(), data, size) != 0))
        std::abort();
}

void numbersRoundTrip(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    uint32_t value = 0;
    std::memcpy(&value, data, 4);
    // Four 7-bit bytes carry 28 bits, so higher bits could not survive the round trip: 0xFFFFFFFF
    // is tested as 0x0FFFFFFF. The 14-bit pair below is tested with the low 14 bits of the same
    // value.
    value &= 0x0FFFFFFF;
    if (QtRtMIDI::convert28To32Bit(QtRtMIDI::convert32To28Bit(value)) != value ||
        (QtRtMIDI::convert32To28Bit(value) & 0x80808080u) != 0)
        std::abort();
    const auto small = static_cast<unsigned short>(value & 0x3FFF);
    if (QtRtMIDI::convert14To16Bit(QtRtMIDI::convert16To14Bit(small)) != small)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Longer inputs are skipped, which bounds the buffers and the time of a run.
    if (size > 16384)
        return 0;
    decodeAnything(data, size);
    blockRoundTrip(data, size);
    mcoded7RoundTrip(data, size);
    numbersRoundTrip(data, size);
    return 0;
}
