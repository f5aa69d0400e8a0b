#pragma once

#include "cli/CliError.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command and options of one run, checked for form only: what they name
// (files, units, ranges) is checked by the command that uses them.
struct CommandLine {
    QString command;
    QStringList arguments; // positional arguments after the command

    QString unit;
    bool json = false;
    bool simulate = false;

    QString outputFile;
    bool replace = false;
    std::optional<QString> name;
    std::optional<QString> sysexId;
    std::optional<QString> mode;
    std::optional<QString> timeout;
    QString package;
    bool yes = false;

    // Set when the run ends with a text for standard output (help, version).
    QString shownText;

    static QStringList commands();
    // Fills `line` from the process arguments; a failure names the problem.
    static CliError parse(const QStringList& processArguments, CommandLine& line);
};
