/*
 * Declares the monitor command as a QObject, so that the link's text signal can reach its slot
 * while run() waits in an event loop.
 */
#pragma once

#include "cli/CliError.h"
#include "cli/CliOutput.h"
#include "cli/CommandLine.h"
#include "cli/UnitSession.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

class SimulatedUnitStore;

// monitor: prints the unit's text messages line by line until Ctrl-C or the timeout.
class MonitorCommand : public QObject
{
    Q_OBJECT

public:
    MonitorCommand(const CommandLine& line, const CliOutput& output, UnitSession& session,
                   SimulatedUnitStore* simulation);

    CliError run();

private slots:
    void take(const QString& text);

private:
    CliError parseTimeout(int& milliseconds) const;
    void printLine(const QString& text);

    // The references and the simulation pointer are not owned and must outlive the command.
    const CommandLine& m_line;
    const CliOutput& m_output;
    UnitSession& m_session;
    SimulatedUnitStore* m_simulation;
    // Text received after the last line break.
    QString m_pending;
    QJsonArray m_lines;
};
