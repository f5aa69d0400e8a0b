/*
 * Converts between a flat byte string and a mode with groups of messages; parse accepts input of
 * any length and content.
 */
#include "FuzzInput.h"

#include <algorithm>

FuzzInput FuzzInput::parse(const uint8_t* data, size_t size)
{
    FuzzInput input;
    if (size == 0)
        return input;
    input.mode = data[0];
    size_t at = 1;
    while (at < size) {
        // The remainder keeps the count within 0–3: a byte of 6 means two messages.
        const unsigned int count = data[at++] % 4;
        Group group;
        for (unsigned int m = 0; m < count && at + 2 <= size; ++m) {
            const size_t length = data[at] | (size_t(data[at + 1]) << 8);
            at += 2;
            // A length past the end is cut: 500 announced with 3 bytes left takes 3.
            const size_t taken = std::min(length, size - at);
            group.emplace_back(data + at, data + at + taken);
            at += taken;
        }
        input.groups.push_back(std::move(group));
    }
    return input;
}

std::vector<uint8_t> FuzzInput::encode(uint8_t mode, const std::deque<Group>& groups)
{
    std::vector<uint8_t> bytes{mode};
    for (const Group& group : groups) {
        // Parsing back needs at most 3 messages here, each under 65536 bytes.
        bytes.push_back(static_cast<uint8_t>(group.size()));
        for (const Message& message : group) {
            bytes.push_back(static_cast<uint8_t>(message.size() & 0xFF));
            bytes.push_back(static_cast<uint8_t>(message.size() >> 8));
            bytes.insert(bytes.end(), message.begin(), message.end());
        }
    }
    return bytes;
}
