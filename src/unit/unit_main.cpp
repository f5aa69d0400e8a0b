/*
 * Turns the command line into one set of unit options, opens that many simulated units from it and
 * then runs the event loop until SIGINT or SIGTERM. The option values are checked before the first
 * port is opened, so a bad one leaves nothing half started. The units report through printLine,
 * which moves their text to the main thread, and they are destroyed before the last line is
 * printed. fail() gives exit code 2 for each refusal made here.
 */
#include "app/QuitOnSignal.h"
#include "simulator/MidiServiceUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <memory>
#include <vector>

// Simulated units on the system's MIDI service, for trying the editor, or any
// MIDI program, without hardware.

namespace {

// Lines from the MIDI threads are printed on the main thread, in order.
void printLine(const std::string& line)
{
    // The text is copied into the lambda because the caller's string may be gone by the time the
    // event loop runs it. The flush lets a program reading through a pipe see each line at once.
    const QString text = QString::fromStdString(line);
    QMetaObject::invokeMethod(
        qApp, [text] { std::fprintf(stdout, "%s\n", qPrintable(text)); std::fflush(stdout); },
        Qt::QueuedConnection);
}

// The pattern admits up to three digits per part and the loop then holds each to 127: "1.1.1" is
// taken, "1.200.0" matches the pattern but fails on 200, and "1.1" does not match. version is
// written only on success, so a refused text leaves it as it was.
bool parseVersion(const QString& text, SimulatedUnit::Version& version)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$")).match(text);
    if (!match.hasMatch())
        return false;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        parts[i] = match.captured(i + 1).toInt();
        if (parts[i] > 127)
            return false;
    }
    version = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
               static_cast<uint8_t>(parts[2])};
    return true;
}

// Base 0 lets the text be decimal, 0x hexadecimal or octal with a leading zero: "26" and "0x1a"
// both give 26, "010" gives 8. Both bounds are allowed. value is overwritten even on failure, with
// 0 when the text is no number, so only the return value tells whether it may be used.
bool parseNumber(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    value = text.toInt(&ok, 0);
    return ok && value >= low && value <= high;
}

int fail(const QString& text)
{
    std::fprintf(stderr, "tessaro-unit: %s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-unit"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Presents simulated Tessaro units on the system's MIDI service (JACK, or the ALSA "
        "sequencer where there is one), so that the editor or any MIDI program can talk to "
        "them. Prints what each unit receives and what its script prints; stops on "
        "SIGINT or SIGTERM."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption name({QStringLiteral("n"), QStringLiteral("name")},
                                  QStringLiteral("The unit's display name (default \"Tessaro Sim\")."),
                                  QStringLiteral("name"), QStringLiteral("Tessaro Sim"));
    const QCommandLineOption client(QStringLiteral("client"),
                                    QStringLiteral("MIDI client name (default: the display name)."),
                                    QStringLiteral("client"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port name (default \"MIDI\")."),
                                  QStringLiteral("port"), QStringLiteral("MIDI"));
    const QCommandLineOption units(QStringLiteral("units"),
                                   QStringLiteral("Number of units, each on a client of its own; "
                                                  "names and SysEx IDs are numbered (default 1)."),
                                   QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption sysexID({QStringLiteral("i"), QStringLiteral("sysex-id")},
                                     QStringLiteral("SysEx ID, 0 to 127 (default 1)."),
                                     QStringLiteral("id"), QStringLiteral("1"));
    const QCommandLineOption product(QStringLiteral("product"),
                                     QStringLiteral("Product ID (default 26)."),
                                     QStringLiteral("id"), QStringLiteral("26"));
    const QCommandLineOption firmware({QStringLiteral("f"), QStringLiteral("firmware")},
                                      QStringLiteral("Firmware version major.minor.point (default 1.1.1)."),
                                      QStringLiteral("version"), QStringLiteral("1.1.1"));
    const QCommandLineOption script({QStringLiteral("s"), QStringLiteral("script")},
                                    QStringLiteral("File holding the stored script."),
                                    QStringLiteral("file"));
    const QCommandLineOption restart(QStringLiteral("restart-ms"),
                                     QStringLiteral("How long a restart keeps the unit silent (default 300)."),
                                     QStringLiteral("ms"), QStringLiteral("300"));
    const QCommandLineOption delay(QStringLiteral("reply-delay"),
                                   QStringLiteral("Delay before each reply, in ms (default 0)."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing at all."));
    const QCommandLineOption noName(QStringLiteral("no-name-answer"),
                                    QStringLiteral("Ignore name requests."));
    const QCommandLineOption wrongCrc(QStringLiteral("wrong-crc"),
                                      QStringLiteral("Send data messages with a wrong CRC."));
    const QCommandLineOption otherID(QStringLiteral("other-sysex-id"),
                                     QStringLiteral("Address data messages to another SysEx ID."));
    const QCommandLineOption textBefore(QStringLiteral("text-before-reply"),
                                        QStringLiteral("Text messages sent before each data message."),
                                        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions({name, client, port, units, sysexID, product, firmware, script, restart, delay,
                       silent, noName, wrongCrc, otherID, textBefore});
    // Ends the process itself for --help, --version and options it does not know, so what follows
    // sees only known options. Their values are still unchecked text.
    parser.process(app);

    MidiServiceUnit::Options base;
    base.displayName = parser.value(name).toStdString();
    // --client has no default of its own, so isSet() decides; left out, the client takes the
    // display name.
    base.clientName = parser.isSet(client) ? parser.value(client).toStdString() : base.displayName;
    base.portName = parser.value(port).toStdString();
    int count = 0;
    int id = 0;
    int productID = 0;
    int restartMs = 0;
    int delayMs = 0;
    int texts = 0;
    if (!parseNumber(parser.value(units), 1, 16, count))
        return fail(QStringLiteral("--units takes 1 to 16"));
    // Units take consecutive IDs from id, so the last one, id + count - 1, must fit as well: 120
    // with 8 units ends at 127 and passes, with 9 it would reach 128. count must therefore be
    // parsed first.
    if (!parseNumber(parser.value(sysexID), 0, 127, id) || id + count - 1 > 127)
        return fail(QStringLiteral("--sysex-id takes 0 to 127, for every unit"));
    if (!parseNumber(parser.value(product), 0, 127, productID))
        return fail(QStringLiteral("--product takes 0 to 127"));
    if (!parseVersion(parser.value(firmware), base.version))
        return fail(QStringLiteral("--firmware takes major.minor.point, each 0 to 127"));
    if (!parseNumber(parser.value(restart), 0, 600000, restartMs) ||
        !parseNumber(parser.value(delay), 0, 60000, delayMs) ||
        !parseNumber(parser.value(textBefore), 0, 1000, texts))
        return fail(QStringLiteral("--restart-ms, --reply-delay and --text-before-reply take a number"));
    if (parser.isSet(script)) {
        QFile file(parser.value(script));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        base.script = file.readAll().toStdString();
    }
    // The casts to uint8_t here and in the loop below cut nothing off, as the range checks hold
    // the values to 127.
    base.productID = static_cast<uint8_t>(productID);
    base.restartMs = restartMs;
    base.faults.replyDelay = std::chrono::milliseconds(delayMs);
    base.faults.silent = parser.isSet(silent);
    base.faults.noNameAnswer = parser.isSet(noName);
    base.faults.wrongCrc = parser.isSet(wrongCrc);
    base.faults.otherSysexID = parser.isSet(otherID);
    base.faults.textBeforeReply = texts;

    // The signals end the event loop, so that every port is closed properly.
    QuitOnSignal quitOnSignal;
    // Checked before any port is opened: without the watch, the signals would end the process
    // without reaching the closing below.
    if (!quitOnSignal.isWatching())
        return fail(QStringLiteral("cannot watch SIGINT and SIGTERM"));

    // Holds the units for as long as the event loop runs. A failure to open a later unit returns
    // from main, and the vector then destroys the units already open.
    std::vector<std::unique_ptr<MidiServiceUnit>> opened;
    for (int k = 0; k < count; ++k) {
        MidiServiceUnit::Options options = base;
        options.sysexID = static_cast<uint8_t>(id + k);
        // A single unit keeps the plain names. With --units 2 and the defaults, the units are
        // "Tessaro Sim 1" with ID 1 and "Tessaro Sim 2" with ID 2; a name from --client gets the
        // same numbers, which keeps the clients apart.
        if (count > 1) {
            const std::string suffix = " " + std::to_string(k + 1);
            options.displayName += suffix;
            options.clientName += suffix;
        }
        auto unit = std::make_unique<MidiServiceUnit>(options, printLine);
        if (!unit->open())
            return fail(QStringLiteral("cannot open the MIDI ports of %1: %2")
                            .arg(QString::fromStdString(options.displayName),
                                 QString::fromStdString(unit->errorText())));
        std::fprintf(stdout, "%s: SysEx ID %d, firmware %d.%d.%d, ports \"%s\" of client \"%s\"\n",
                     options.displayName.c_str(), options.sysexID, options.version.major,
                     options.version.minor, options.version.point, options.portName.c_str(),
                     options.clientName.c_str());
        opened.push_back(std::move(unit));
    }
    std::fprintf(stdout, "Ready.\n");
    // Output to a pipe is buffered, so without this a waiting program would not see "Ready." or
    // the unit lines above it.
    std::fflush(stdout);
    const int result = QCoreApplication::exec();
    // The units go before "Stopped." is printed and while app still exists.
    opened.clear();
    std::fprintf(stdout, "Stopped.\n");
    return result;
}
