#pragma once

#include "cli/CliError.h"
#include "cli/CliOutput.h"
#include "cli/CommandLine.h"

#include <QStringList>

#include <memory>

class SimulatedUnitStore;
class UnitSession;

// One run of the tool: parses the command line, sets up the editor's objects
// (on the MIDI ports or on the simulated unit), runs the command and returns
// the exit code.
class CliApplication
{
public:
    CliApplication();
    ~CliApplication();

    int run(const QStringList& arguments);

private:
    CliError dispatch();

    CommandLine m_line;
    std::unique_ptr<CliOutput> m_output;
    // Declared in this order so that the session's link goes before the bus.
    std::unique_ptr<SimulatedUnitStore> m_simulation;
    std::unique_ptr<UnitSession> m_session;
};
