#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The fuzzer's bytes read as a mode and the unit's replies: after the mode
// byte, each group starts with its message count (0–3), each message with its
// length (2 bytes, little-endian). A cut-short end gives what is there.
struct FuzzInput {
    using Message = std::vector<unsigned char>;
    using Group = std::vector<Message>;

    uint8_t mode = 0;
    std::deque<Group> groups;

    static FuzzInput parse(const uint8_t* data, size_t size);
    // The bytes that parse back into `mode` and `groups` (for seed inputs).
    static std::vector<uint8_t> encode(uint8_t mode, const std::deque<Group>& groups);
};
