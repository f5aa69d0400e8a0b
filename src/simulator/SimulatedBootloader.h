#pragma once

#include <cstdint>
#include <vector>

class SimulatedUnit;

// The unit's side of the firmware update: the bootloader it restarts into.
class SimulatedBootloader
{
public:
    explicit SimulatedBootloader(SimulatedUnit& unit);

    // Handles one message of command 0x20 for this unit; true when it did.
    bool handle(const std::vector<uint8_t>& message);

private:
    SimulatedUnit& m_unit;
};
