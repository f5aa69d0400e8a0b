/*
 * Turns the process arguments into a CommandLine, or into one of the help texts. The command table
 * drives all of it: parse() looks the command up there and checks its options and argument count
 * against the entry, and both help texts are written from the same entries. Options holds the Qt
 * definitions, split into those common to all commands and those that a table entry must name to
 * accept.
 */
#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <utility>
#include <vector>

namespace
{

struct CommandInfo {
    QString name;
    QString usage;       // what follows the command name
    QString description; // one line
    // Each name must match a key in Options::commandOptions(); another spelling would be missing
    // from the command's help, and parse() would refuse the option.
    QStringList options; // names of the options of this command
    int minArguments;
    int maxArguments; // -1: any number
};

const std::vector<CommandInfo>& commandTable()
{
    // Built once and never changed, so the pointers that findCommand() returns stay valid for the
    // rest of the run.
    static const std::vector<CommandInfo> table = {
        {"list", "", "Scans the MIDI ports and lists every unit found.", {}, 0, 0},
        {"read", "", "Reads the unit's script to standard output or to a file.", {"output"}, 0, 0},
        {"send", "FILE|-", "Sends a script (a file, or - for standard input) to the unit.",
         {"replace"}, 1, 1},
        {"settings", "",
         "Prints the unit's global settings, or changes them and reads them back.",
         {"name", "id", "mode"}, 0, 0},
        {"monitor", "", "Prints what the unit sends, line by line, until Ctrl-C or the timeout.",
         {"timeout"}, 0, 0},
        {"update", "", "Updates the unit's firmware (the built-in package unless --package).",
         {"package", "yes"}, 0, 0},
        {"library", "list | export DIR | import FILE...",
         "The editor's script library: list names, write each script to DIR as .py, add .py files.",
         {}, 1, -1},
    };
    return table;
}

const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& info : commandTable())
        if (info.name == name)
            return &info;
    return nullptr;
}

struct Options {
    QCommandLineOption unit{"unit", "The unit to use: its name or SysEx ID (default: the one "
                                    "the editor remembers, else the only one found).",
                            "NAME|ID"};
    QCommandLineOption json{"json", "One JSON document on standard output."};
    QCommandLineOption simulate{"simulate", "Use a simulated unit instead of the MIDI ports."};
    QCommandLineOption help{QStringList{"h", "help"}, "Show this help."};
    QCommandLineOption version{QStringList{"v", "version"}, "Show the version."};
    QCommandLineOption output{QStringList{"o", "output"}, "Write the script to FILE.", "FILE"};
    QCommandLineOption replace{"replace",
                               "Send characters beyond Latin-1 as \"?\" instead of refusing."};
    QCommandLineOption name{"name", "New name of the unit (at most 31 bytes).", "N"};
    QCommandLineOption id{"id", "New SysEx ID of the unit (0 to 127).", "ID"};
    QCommandLineOption mode{"mode", "New mode: merge-thru, usb-midi or python-script (or 0 to 2).",
                            "M"};
    QCommandLineOption timeout{"timeout", "Stop after S seconds.", "S"};
    QCommandLineOption package{"package", "Firmware package (.zkf) to install.", "FILE"};
    QCommandLineOption yes{QStringList{"y", "yes"}, "Start without asking."};

    // Pairs the key used in the command table with its option. The pointers lead into this object,
    // so the list must not outlive it.
    QList<std::pair<QString, const QCommandLineOption*>> commandOptions() const
    {
        return {{"output", &output}, {"replace", &replace}, {"name", &name},
                {"id", &id},         {"mode", &mode},       {"timeout", &timeout},
                {"package", &package}, {"yes", &yes}};
    }
    void addCommon(QCommandLineParser& parser) const
    {
        parser.addOptions({unit, json, simulate, help, version});
    }
};

QString generalHelp(const Options& options)
{
    QCommandLineParser parser;
    options.addCommon(parser);
    QString text = QStringLiteral("Usage: tessaro COMMAND [options]\n\n"
                                  "Programs and configures Tessaro units from the terminal.\n\n"
                                  "Commands:\n");
    // The three-argument form of arg() fills all places in one pass, so a percent sign in a usage
    // or description would not be taken for a placeholder.
    for (const CommandInfo& info : commandTable())
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(info.name, info.usage, info.description)
                    .replace(QStringLiteral("  \n"), QStringLiteral("\n"));
    QString optionsText = parser.helpText();
    // Qt's help text starts with its own usage line; only the part from "Options:" on is kept,
    // under the usage written above.
    optionsText = optionsText.mid(optionsText.indexOf(QStringLiteral("Options:")));
    text += QStringLiteral("\n") + optionsText;
    text += QStringLiteral("\n'tessaro COMMAND --help' shows a command's own options.\n"
                           "Exit codes: 0 done; 1 the exchange with the unit failed; 2 bad "
                           "usage or bad input (nothing is sent); 3 no unit found; 4 the "
                           "library is in use by a running editor.\n");
    return text;
}

QString commandHelp(const Options& options, const CommandInfo& info)
{
    QCommandLineParser parser;
    options.addCommon(parser);
    // Adds just the options that the table lists for this command: for "send" that is --replace,
    // after the common ones.
    for (const auto& [name, option] : options.commandOptions())
        if (info.options.contains(name))
            parser.addOption(*option);
    QString text = QStringLiteral("Usage: tessaro %1 %2 [options]\n\n%3\n\n")
                       .arg(info.name, info.usage, info.description);
    QString optionsText = parser.helpText();
    return text + optionsText.mid(optionsText.indexOf(QStringLiteral("Options:")));
}

CliError badUsage(const QString& message)
{
    return {ExitCode::BadInput, message + QStringLiteral(" (see 'tessaro --help')")};
}

} // namespace

QStringList CommandLine::commands()
{
    QStringList names;
    for (const CommandInfo& info : commandTable())
        names << info.name;
    return names;
}

CliError CommandLine::parse(const QStringList& processArguments, CommandLine& line)
{
    const Options options;
    QCommandLineParser parser;
    options.addCommon(parser);
    // The options of every command are registered, because the command is known only after
    // parsing. The ones that do not belong to it are refused further down.
    for (const auto& entry : options.commandOptions())
        parser.addOption(*entry.second);
    // parse() reports a problem through its return value, where QCommandLineParser::process()
    // would print a message and end the program itself.
    if (!parser.parse(processArguments))
        return badUsage(parser.errorText());

    const QStringList positional = parser.positionalArguments();
    // Both calls accept an empty list: value(0) then gives an empty string and mid(1) an empty
    // list.
    line.command = positional.value(0);
    line.arguments = positional.mid(1);
    const CommandInfo* info = findCommand(line.command);

    // Version and help are answered before the command is checked, so they work with no command or
    // an unknown one. With both given, the version wins.
    if (parser.isSet(options.version)) {
        line.shownText = QStringLiteral("tessaro %1\n").arg(QStringLiteral(TESSARO_VERSION));
        return CliError::none();
    }
    if (parser.isSet(options.help)) {
        // An unknown or absent command falls back to the general help.
        line.shownText = info ? commandHelp(options, *info) : generalHelp(options);
        return CliError::none();
    }
    if (line.command.isEmpty())
        return badUsage(QStringLiteral("No command given"));
    if (!info)
        return badUsage(QStringLiteral("Unknown command '%1'").arg(line.command));

    // With "read --mode 1" the entry for "read" lists only "output", so the message is "'read'
    // takes no option --mode". The last of an option's names is its long one, as in "o", "output".
    for (const auto& [name, option] : options.commandOptions())
        if (parser.isSet(*option) && !info->options.contains(name))
            return badUsage(
                QStringLiteral("'%1' takes no option --%2").arg(info->name, option->names().last()));
    const int count = int(line.arguments.size());
    // The usage text doubles as the name of what is missing: "send" alone gives "'send' needs
    // FILE|-".
    if (count < info->minArguments)
        return badUsage(QStringLiteral("'%1' needs %2").arg(info->name, info->usage));
    // The argument at index maxArguments is the first one too many: for "send a b" the limit is 1
    // and the message names "b". A limit of -1 skips the check.
    if (info->maxArguments >= 0 && count > info->maxArguments)
        return badUsage(QStringLiteral("'%1' does not take '%2'")
                            .arg(info->name, line.arguments.value(info->maxArguments)));

    line.unit = parser.value(options.unit);
    line.json = parser.isSet(options.json);
    line.simulate = parser.isSet(options.simulate);
    line.outputFile = parser.value(options.output);
    line.replace = parser.isSet(options.replace);
    // Set only when the option was given, so a command can tell an absent --name from an empty
    // one. The same holds for the ID, mode and timeout.
    if (parser.isSet(options.name))
        line.name = parser.value(options.name);
    if (parser.isSet(options.id))
        line.sysexId = parser.value(options.id);
    if (parser.isSet(options.mode))
        line.mode = parser.value(options.mode);
    if (parser.isSet(options.timeout))
        line.timeout = parser.value(options.timeout);
    line.package = parser.value(options.package);
    line.yes = parser.isSet(options.yes);
    // An empty unit is also what a run without --unit produces, so an explicit empty value is
    // refused here while the two can still be told apart.
    if (parser.isSet(options.unit) && line.unit.isEmpty())
        return badUsage(QStringLiteral("--unit needs a name or a SysEx ID"));
    return CliError::none();
}
