#pragma once

#include <cstdint>

// The unit's 256-byte global settings record, exactly as it travels in block type 0.
// Bytes the editor does not interpret belong to the unit and go back unchanged.
struct SettingsT {
    enum ModeEnum : uint8_t { MergeThru = 0, UsbMidi = 1, PythonScript = 2 };

    static constexpr unsigned int SIZE = 256;
    static constexpr unsigned int NAME_SIZE = 32;

    uint8_t reserved0[16];
    uint8_t operatingMode; // ModeEnum
    uint8_t sysexID;
    uint8_t reserved1[206];
    uint8_t displayName[NAME_SIZE]; // at most 31 bytes, then NUL
};

static_assert(sizeof(SettingsT) == SettingsT::SIZE, "the record is carried byte for byte");
