/*
 * Declares the class that runs one command from a parsed command line, reporting through the
 * output and reaching the unit through the session.
 */
#pragma once

#include "cli/CliError.h"
#include "cli/CliOutput.h"
#include "cli/CommandLine.h"
#include "cli/UnitSession.h"

#include <QString>

// list, read, send and settings: one exchange each with the unit.
class UnitCommands
{
public:
    UnitCommands(const CommandLine& line, const CliOutput& output, UnitSession& session)
        : m_line(line), m_output(output), m_session(session)
    {
    }

    CliError list();
    CliError read();
    CliError send();
    CliError settings();

private:
    // Settings to change; an unset field leaves the unit's value alone, which differs from a given
    // 0.
    struct SettingsChange {
        std::optional<QString> name;
        std::optional<int> sysexId;
        std::optional<int> mode;
        bool any() const { return name || sysexId || mode; }
    };

    CliError connectForExchange();
    CliError loadScript(QString& text) const;
    CliError checkScript(const QString& text) const;
    CliError parseSettings(SettingsChange& change) const;
    CliError writeSettings(const SettingsChange& change);
    CliError checkSettingsTaken(const SettingsChange& change);
    void printSettings(bool changed);

    // Not owned: the command line, output and session must outlive this object.
    const CommandLine& m_line;
    const CliOutput& m_output;
    UnitSession& m_session;
};
