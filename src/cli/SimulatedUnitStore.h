#pragma once

#include "simulator/SimulatedSetup.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// The simulated unit of --simulate: one unit on the in-process bus, as the demo
// has, whose script, settings and firmware version are kept in a file between
// runs so that one command sees what the one before it did.
class SimulatedUnitStore
{
public:
    // Puts the bus in place of the MIDI service and the unit on it, as saved
    // in `stateFile` (the demo's unit when there is none).
    explicit SimulatedUnitStore(const QString& stateFile);
    ~SimulatedUnitStore();
    SimulatedUnitStore(const SimulatedUnitStore&) = delete;
    SimulatedUnitStore& operator=(const SimulatedUnitStore&) = delete;

    SimulatedUnit& unit() { return *m_unit; }
    // Writes what the unit holds now; false when the file cannot be written.
    bool save();

    static QString defaultStateFile();

private:
    void load();

    QString m_stateFile;
    QJsonObject m_faults;
    SimulatedSetup m_setup;
    std::shared_ptr<SimulatedUnit> m_unit;
};
