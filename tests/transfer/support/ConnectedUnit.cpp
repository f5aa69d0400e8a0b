/*
 * Wires a simulated unit, a device link and a SettingsTransfer together for the tests and returns
 * what the link sent.
 */
#include "ConnectedUnit.h"

ConnectedUnit::ConnectedUnit(const std::string& displayName)
    : unit(setup.addUnitOnOwnPair("Tessaro", 5, displayName)), link(std::make_unique<QtRtMIDI>())
{
    link->scanPorts(nullptr, nullptr);
    link->selectPort(0);
    // Matches the unit's ID, since every request carries the link's ID.
    link->setSysexID(5);
    link->setCallbackMode(true);
    transfer.setMidiObj(link.get());
}

// The link goes first: its input thread stops before the bus does.
ConnectedUnit::~ConnectedUnit()
{
    link.reset();
}

std::vector<std::vector<uint8_t>> ConnectedUnit::sent()
{
    setup.bus().waitIdle();
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : setup.bus().sentMessages())
        out.push_back(m.bytes);
    return out;
}
