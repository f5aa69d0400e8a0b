/*
 * Handles the program's own options in two passes. The first runs on the raw arguments and answers
 * help or version; the second runs on what Qt has left over and rejects the first unknown option.
 * An empty result lets the program go on, a number is its exit code.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace {

// Both passes build this same option set, so an option accepted by one is also known to the other.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringList{QStringLiteral("v"), QStringLiteral("version")}};

    Parser()
    {
        // "-reverse" is one of Qt's options, not -r -e -v ...
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
    }
};

// "/opt/bin/editor" gives "editor"; an empty argument list gives an empty name.
QString programName(const QStringList& arguments)
{
    return arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
}

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

CommandLine::CommandLine(QString applicationName, QString description)
    : m_applicationName(std::move(applicationName)), m_description(std::move(description))
{
}

std::optional<int> CommandLine::answerInformation(const QStringList& arguments) const
{
    Parser p;
    // The result of parse is ignored because Qt's own options, still present here, count as
    // unknown. Unlike process, parse neither prints nor exits.
    p.parser.parse(arguments);
    // Help is tested first, so it wins when both options are given.
    if (p.parser.isSet(p.help)) {
        print(stdout, helpText(programName(arguments)));
        return 0;
    }
    if (p.parser.isSet(p.version)) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::rejectUnknown(const QStringList& arguments) const
{
    Parser p;
    p.parser.parse(arguments);
    const QStringList unknown = p.parser.unknownOptionNames();
    if (unknown.isEmpty())
        return std::nullopt;
    const QString program = programName(arguments);
    // Passing both values to one arg call keeps a "%1" typed inside the option from being replaced
    // in turn.
    print(stderr, QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for the options.\n")
                      .arg(program, unknown.constFirst()));
    return 1;
}

QString CommandLine::helpText(const QString& program) const
{
    return QStringLiteral("Usage: %1 [options]\n"
                          "%2\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Qt's own options are accepted too, for example -platform NAME\n"
                          "and -style NAME.\n")
        .arg(program, m_description);
}

QString CommandLine::versionText() const
{
    return QStringLiteral("%1 %2\n").arg(m_applicationName, QStringLiteral(TESSARO_VERSION));
}

// Stands in for QCoreApplication::arguments(), which needs an application object.
QStringList CommandLine::fromArgv(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
