#pragma once

#include "cli/CliError.h"
#include "cli/CliOutput.h"
#include "cli/CommandLine.h"

#include <QString>

// library list, export and import: the editor's script library file.
class LibraryCommands
{
public:
    LibraryCommands(const CommandLine& line, const CliOutput& output)
        : m_line(line), m_output(output)
    {
    }

    CliError run();

private:
    CliError list();
    CliError exportTo(const QString& folder);
    CliError import(const QStringList& files);

    const CommandLine& m_line;
    const CliOutput& m_output;
};
