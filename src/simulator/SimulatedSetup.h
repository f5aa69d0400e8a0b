#pragma once

#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"

#include <memory>
#include <string>

// A virtual bus with simulated units on it, in place of the system's MIDI
// service for every device link created while it exists. It must outlive
// those links.
class SimulatedSetup
{
public:
    SimulatedSetup();
    ~SimulatedSetup();
    SimulatedSetup(const SimulatedSetup&) = delete;
    SimulatedSetup& operator=(const SimulatedSetup&) = delete;

    VirtualMidiBus& bus() { return m_bus; }

    // A port pair with one name in both directions, as a USB device's port.
    VirtualMidiBus::PortPair addPair(const std::string& name);
    std::shared_ptr<SimulatedUnit> addUnit(VirtualMidiBus::PortPair pair, uint8_t sysexID,
                                           const std::string& displayName,
                                           SimulatedUnit::Version version = {1, 1, 1},
                                           uint8_t productID = SimulatedUnit::TESSARO_PRODUCT_ID);
    // A pair of its own named `portName`, with one unit on it.
    std::shared_ptr<SimulatedUnit> addUnitOnOwnPair(const std::string& portName, uint8_t sysexID,
                                                    const std::string& displayName);
    // Takes the pair off the bus, as pulling the USB cable does: the editor's
    // connections to it die, and plugging it back in lists it again.
    void unplug(VirtualMidiBus::PortPair pair);
    void plugBackIn(VirtualMidiBus::PortPair pair);

private:
    VirtualMidiBus m_bus;
};
