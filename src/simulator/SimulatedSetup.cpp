/*
 * Points QtRtMIDI at a virtual bus owned by this object and puts port pairs and simulated units on
 * that bus. The constructor installs the bus's backend factory and the destructor clears it; the
 * other methods pass their work on to the bus or to SimulatedUnit::plugIn.
 */
#include "simulator/SimulatedSetup.h"

#include "midi/QtRtMIDI.h"

SimulatedSetup::SimulatedSetup()
{
    QtRtMIDI::setBackendFactory(m_bus.factory());
}

SimulatedSetup::~SimulatedSetup()
{
    // The body runs before m_bus is destroyed, so the installed factory does not outlive the bus
    // it came from.
    QtRtMIDI::setBackendFactory({});
}

VirtualMidiBus::PortPair SimulatedSetup::addPair(const std::string& name)
{
    return m_bus.addPortPair(name);
}

std::shared_ptr<SimulatedUnit> SimulatedSetup::addUnit(VirtualMidiBus::PortPair pair,
                                                       uint8_t sysexID,
                                                       const std::string& displayName,
                                                       SimulatedUnit::Version version,
                                                       uint8_t productID)
{
    return SimulatedUnit::plugIn(m_bus, pair, sysexID, displayName, version, productID);
}

std::shared_ptr<SimulatedUnit> SimulatedSetup::addUnitOnOwnPair(const std::string& portName,
                                                                uint8_t sysexID,
                                                                const std::string& displayName)
{
    return addUnit(addPair(portName), sysexID, displayName);
}

void SimulatedSetup::unplug(VirtualMidiBus::PortPair pair)
{
    m_bus.unplugPortPair(pair);
}

void SimulatedSetup::plugBackIn(VirtualMidiBus::PortPair pair)
{
    m_bus.plugPortPairBackIn(pair);
}
