#pragma once

#include <cstdint>

// Describes the firmware the application carries: product, version, package resource.
struct DeviceFWInfo {
    uint8_t productID;
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint8_t pointVersion;
    const char* fileName;
};
