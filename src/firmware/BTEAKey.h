#pragma once

#include <cstdint>

// The key the firmware packages are enciphered under: four little-endian words,
// fixed by the build (a development key unless one is supplied).
extern const uint32_t BTEAKey[4];
