#include "simulator/SimulatedBootloader.h"

#include "simulator/SimulatedUnit.h"

SimulatedBootloader::SimulatedBootloader(SimulatedUnit& unit) : m_unit(unit) {}

bool SimulatedBootloader::handle(const std::vector<uint8_t>& message)
{
    (void)message;
    (void)m_unit;
    return false;
}
