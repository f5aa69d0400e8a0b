#pragma once

#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"
#include "transfer/SettingsTransfer.h"

#include <memory>
#include <string>
#include <vector>

// A simulated unit with SysEx ID 5 on a pair of its own, a link connected to
// it in callback mode as after a scan, and a SettingsTransfer on that link.
struct ConnectedUnit {
    explicit ConnectedUnit(const std::string& displayName);
    ~ConnectedUnit();

    // Everything the editor has sent, once the bus has delivered it.
    std::vector<std::vector<uint8_t>> sent();

    SimulatedSetup setup;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<QtRtMIDI> link;
    SettingsTransfer transfer;
};
