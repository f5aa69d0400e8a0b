/*
 * Carries out the commands that list units, read or send a script, and show or change settings.
 * What the command line alone can settle (a target path, the script text, new setting values) is
 * checked before connectForExchange() opens a unit, so bad input costs no exchange. The first
 * CliError that failed ends a command; a successful one closes with a JSON document on m_output. A
 * settings change is read, altered, written, then read back from the restarted unit, and
 * printSettings() shows that last reading.
 */
#include "cli/UnitCommands.h"

#include "devices/MidiDevice.h"
#include "transfer/ScriptLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

#include <cstdio>

namespace
{

// "-" stands for standard input, as in loadScript(), so messages spell it out instead of showing a
// bare dash.
QString sourceName(const QString& argument)
{
    return argument == QLatin1String("-") ? QStringLiteral("standard input") : argument;
}

// Pads the hexadecimal code to four digits: 0xE9 gives 'é' (U+00E9), while 0x1F600 already has
// five and stays U+1F600. The character is built from UCS-4, so one above U+FFFF comes out as a
// proper surrogate pair.
QString describeCharacter(uint codePoint)
{
    const char32_t character = codePoint;
    return QStringLiteral("'%1' (U+%2)")
        .arg(QString::fromUcs4(&character, 1),
             QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The mode named by `text`: 0 to 2, a name of the editor's, or its short form.
int parseMode(const QString& text)
{
    // The index into this list is the mode number, and shortNames is looked up with the same
    // index, so both must keep the same order.
    const QStringList names = CppInterface::operatingModeNames();
    static const QStringList shortNames{QStringLiteral("merge-thru"), QStringLiteral("usb-midi"),
                                        QStringLiteral("python-script")};
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // Text that parses as a number is judged as a number only: one outside the list, such as -1,
    // gives -1 and is not tried as a name.
    if (isNumber)
        return number >= 0 && number < int(names.size()) ? number : -1;
    for (int i = 0; i < int(names.size()); ++i)
        if (text.compare(names[i], Qt::CaseInsensitive) == 0 ||
            text.compare(shortNames.value(i), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Falls back to "unknown (7)" for a mode of 7 that has no name, so a value the unit reports can be
// printed whatever it is.
QString modeName(int mode)
{
    return CppInterface::operatingModeNames().value(mode, QStringLiteral("unknown (%1)").arg(mode));
}

} // namespace

// ---------------------------------------------------------------------------
// list

CliError UnitCommands::list()
{
    // A scan is enough here: no unit is chosen, so several units at once are no error, as they can
    // be in connect().
    const CliError error = m_session.scan();
    if (error.failed())
        return error;
    QJsonArray units;
    QStringList rows;
    ConnectedDeviceListModel& devices = m_session.devices();
    for (int i = 0; i < devices.deviceCount(); ++i) {
        const QJsonObject unit = m_session.describe(devices.deviceAt(i));
        units.append(unit);
        QString name = unit["name"].toString();
        if (name.isEmpty())
            name = QStringLiteral("(no name)");
        // The bootloader is tested first, so a unit in that state is shown as such whether or not
        // needsUpdate is set too.
        const QString update = unit["bootloader"].toBool() ? QStringLiteral("in bootloader, needs update")
                               : unit["needsUpdate"].toBool() ? QStringLiteral("needs update")
                                                              : QStringLiteral("up to date");
        rows << QStringLiteral("%1  ID %2  %3  firmware %4 (%5)  ports: %6 / %7")
                    .arg(name)
                    .arg(unit["sysexId"].toInt(), 3)
                    .arg(unit["product"].toString(), unit["firmware"].toString(), update,
                         unit["inputPort"].toString(), unit["outputPort"].toString());
    }
    for (const QString& row : rows)
        m_output.line(row);
    m_output.document({{"units", units}});
    return CliError::none();
}

// ---------------------------------------------------------------------------
// read and send

CliError UnitCommands::connectForExchange()
{
    // Common entry of read(), send() and settings(). The bootloader test has to follow connect(),
    // which accepts a unit in that state because UpdateCommand needs to reach one there. After
    // success, m_session.unit() is the unit to talk to.
    const CliError error = m_session.connect(m_line.unit);
    if (error.failed())
        return error;
    if (m_session.unit()->versionIsBootloader())
        return {ExitCode::ExchangeFailed,
                QStringLiteral("%1 is in its bootloader and cannot do that; 'tessaro update' "
                               "installs its firmware")
                    .arg(UnitSession::label(m_session.unit()))};
    return CliError::none();
}

// Fetches the script and puts it in outputFile or, without one, hands its UTF-8 bytes to m_output.
CliError UnitCommands::read()
{
    const QString& target = m_line.outputFile;
    if (!target.isEmpty()) {
        // Tested before connecting, so a hopeless path fails without reading the unit first. The
        // folder must be writable even when the file exists, because QSaveFile writes a temporary
        // file beside the target and renames it over the target on commit.
        const QFileInfo info(target);
        const QFileInfo folder(info.absolutePath());
        if (info.isDir() || !folder.isDir() || !folder.isWritable() ||
            (info.exists() && !info.isWritable()))
            return {ExitCode::BadInput, QStringLiteral("%1: cannot be written").arg(target)};
    }
    CliError error = connectForExchange();
    if (error.failed())
        return error;
    MidiDevice* unit = m_session.unit();
    m_output.note(QStringLiteral("Reading the script of %1...").arg(UnitSession::label(unit)));
    const QVariant reply = m_session.transfer().receiveScript();
    // An invalid reply means that no script arrived. A valid but empty one is a success: the
    // target is written with 0 bytes and a note says that the unit holds no script.
    if (!reply.isValid())
        return {ExitCode::ExchangeFailed,
                QStringLiteral("No script came from %1").arg(UnitSession::label(unit))};
    const QString script = reply.toString();
    const QByteArray bytes = script.toUtf8();
    if (!target.isEmpty()) {
        QSaveFile file(target);
        // commit() is reached only after a complete write. On an earlier failure the temporary
        // file is dropped, and a file already at the target keeps its old content.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit())
            return {ExitCode::BadInput,
                    QStringLiteral("%1: cannot be written: %2").arg(target, file.errorString())};
        m_output.note(QStringLiteral("Wrote %1 bytes to %2").arg(bytes.size()).arg(target));
    } else {
        m_output.raw(bytes);
    }
    if (script.isEmpty())
        m_output.note(QStringLiteral("The unit holds no script."));
    QJsonObject result{{"unit", m_session.describe(unit)}, {"script", script}};
    if (!target.isEmpty())
        result["file"] = target;
    m_output.document(result);
    return CliError::none();
}

// Fills `text` from the file named by the first argument, or from standard input for "-". On
// failure `text` may hold a partly wrong decoding, so callers must test the error before using it.
CliError UnitCommands::loadScript(QString& text) const
{
    const QString argument = m_line.arguments.value(0);
    QFile file;
    bool opened = false;
    if (argument == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(argument);
        // The folder test comes before open(), and the message below repeats it, so a folder is
        // reported as "is a folder" rather than with a general system error.
        opened = !QFileInfo(argument).isDir() && file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return {ExitCode::BadInput, QStringLiteral("%1: cannot be read: %2")
                                        .arg(argument, QFileInfo(argument).isDir()
                                                           ? QStringLiteral("is a folder")
                                                           : file.errorString())};
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() only returns a lazy object; the conversion happens in this assignment. hasError()
    // must therefore be asked afterwards. Invalid bytes do not stop the decoding but turn into
    // replacement characters, which would otherwise be passed on as part of the script.
    text = decoder.decode(bytes);
    if (decoder.hasError())
        return {ExitCode::BadInput,
                QStringLiteral("%1: is not UTF-8 text").arg(sourceName(argument))};
    return CliError::none();
}

// Holds the script against the limits of the transfer, without needing a unit: first its size,
// then its characters.
CliError UnitCommands::checkScript(const QString& text) const
{
    const QString source = sourceName(m_line.arguments.value(0));
    // The length is counted as the script is sent, not in QString characters, and a script of
    // exactly MAX_LENGTH still passes.
    const int length = ScriptLimits::sentLength(text);
    if (length > ScriptLimits::MAX_LENGTH)
        return {ExitCode::BadInput, QStringLiteral("%1: the script is %2 bytes; the unit takes "
                                                   "at most %3")
                                        .arg(source)
                                        .arg(length)
                                        .arg(ScriptLimits::MAX_LENGTH)};
    // A negative index means that every character can be sent. With --replace an unsendable one is
    // let through here, and send() tells the user how many there are.
    const ScriptLimits::Unsendable unsendable = ScriptLimits::firstUnsendable(text);
    if (unsendable.index >= 0 && !m_line.replace)
        return {ExitCode::BadInput,
                QStringLiteral("%1: line %2, column %3: %4 cannot be sent and would arrive "
                               "as \"?\" (--replace sends it so)")
                    .arg(source)
                    .arg(unsendable.line)
                    .arg(unsendable.column)
                    .arg(describeCharacter(unsendable.codePoint))};
    return CliError::none();
}

// Loads, checks, connects and sends, in that order; each step runs only if the ones before it
// succeeded, so a script that is refused never reaches a unit.
CliError UnitCommands::send()
{
    QString text;
    CliError error = loadScript(text);
    if (!error.failed())
        error = checkScript(text);
    if (!error.failed())
        error = connectForExchange();
    if (error.failed())
        return error;
    MidiDevice* unit = m_session.unit();
    // Searched again because checkScript() returns only an error. A count above 0 can get this far
    // only with --replace.
    const ScriptLimits::Unsendable unsendable = ScriptLimits::firstUnsendable(text);
    if (unsendable.count > 0)
        m_output.note(QStringLiteral("%1 character(s) go out as \"?\", the first at line %2")
                          .arg(unsendable.count)
                          .arg(unsendable.line));
    if (!m_session.transfer().sendScript(text)) {
        // The link may have no message to give; then the text ends after the unit's label, without
        // a stray colon.
        const QString reason = m_session.link().getErrorMessage();
        return {ExitCode::ExchangeFailed,
                QStringLiteral("Could not send the script to %1%2")
                    .arg(UnitSession::label(unit),
                         reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)};
    }
    const int bytes = ScriptLimits::sentLength(text);
    // The unit does not acknowledge a script; what it prints shows in 'monitor'.
    m_output.line(QStringLiteral("Sent %1 bytes to %2.").arg(bytes).arg(UnitSession::label(unit)));
    m_output.document({{"unit", m_session.describe(unit)},
                       {"bytes", bytes},
                       {"replaced", unsendable.count}});
    return CliError::none();
}

// ---------------------------------------------------------------------------
// settings

CliError UnitCommands::parseSettings(SettingsChange& change) const
{
    if (m_line.name) {
        const QString& name = *m_line.name;
        const QByteArray bytes = name.toUtf8();
        bool ascii = true;
        // Accepts 0x20 to 0x7E. The cast matters where char is signed: the bytes of a UTF-8 "é"
        // (0xC3 0xA9) would be negative there, while as uchar they are plainly above the range.
        for (char c : bytes)
            ascii = ascii && uchar(c) >= 0x20 && uchar(c) < 0x7F;
        if (name.isEmpty())
            return {ExitCode::BadInput, QStringLiteral("--name: the name is empty")};
        if (!ascii)
            return {ExitCode::BadInput,
                    QStringLiteral("--name '%1': the unit's name takes printable ASCII only").arg(name)};
        // Past the ASCII test one byte is one character, so the message can give the byte count as
        // characters. The longest name allowed is one byte short of NAME_SIZE.
        if (bytes.size() >= int(SettingsT::NAME_SIZE))
            return {ExitCode::BadInput, QStringLiteral("--name: the name is %1 characters; the "
                                                       "unit keeps at most %2")
                                            .arg(bytes.size())
                                            .arg(SettingsT::NAME_SIZE - 1)};
        change.name = name;
    }
    if (m_line.sysexId) {
        bool ok = false;
        // toInt() clears `ok` for text such as "12a" or for a number too large for int, so those
        // fail along with -1 and 128.
        const int id = m_line.sysexId->toInt(&ok);
        if (!ok || id < 0 || id > 127)
            return {ExitCode::BadInput,
                    QStringLiteral("--id %1: a SysEx ID lies in 0 to 127").arg(*m_line.sysexId)};
        change.sysexId = id;
    }
    if (m_line.mode) {
        const int mode = parseMode(*m_line.mode);
        if (mode < 0)
            return {ExitCode::BadInput, QStringLiteral("--mode %1: not a mode; the modes are "
                                                       "merge-thru, usb-midi and python-script")
                                            .arg(*m_line.mode)};
        change.mode = mode;
    }
    return CliError::none();
}

// Shows the settings and, if any option was given, changes them first.
CliError UnitCommands::settings()
{
    SettingsChange change;
    CliError error = parseSettings(change);
    if (!error.failed())
        error = connectForExchange();
    if (error.failed())
        return error;
    CppInterface& globals = m_session.globals();
    // Read even when a change follows: writeSettings() then alters only the requested fields on
    // top of the unit's present values.
    if (!globals.readGlobals())
        return {ExitCode::ExchangeFailed, QStringLiteral("Could not read the settings of %1")
                                              .arg(UnitSession::label(m_session.unit()))};
    if (change.any()) {
        error = writeSettings(change);
        if (error.failed())
            return error;
    }
    printSettings(change.any());
    return CliError::none();
}

// Applies the change to the globals, which settings() must have read just before, sends them and
// finds the unit again after its restart.
CliError UnitCommands::writeSettings(const SettingsChange& change)
{
    CppInterface& globals = m_session.globals();
    // Taken before the change, so later messages name the unit as the user knew it, not by a new
    // name or ID.
    const QString before = UnitSession::label(m_session.unit());
    if (change.name)
        globals.setDisplayName(*change.name);
    if (change.sysexId)
        globals.setSysexId(*change.sysexId);
    if (change.mode)
        globals.setOperatingMode(*change.mode);
    m_output.note(QStringLiteral("Writing the settings of %1...").arg(before));
    if (!globals.writeGlobals())
        return {ExitCode::ExchangeFailed,
                QStringLiteral("Could not send the settings to %1").arg(before)};
    // As the editor does: give the unit time to restart, then find it again,
    // under its new SysEx ID if it has one, and read back what it took.
    QThread::msleep(ConnectedDeviceListModel::SETTINGS_RESCAN_DELAY_MS);
    ConnectedDeviceListModel& devices = m_session.devices();
    // globals.sysexId() is already the new ID if one was asked for. With --id 5 on a unit that had
    // ID 3, the search is for 5, and a current unit that still answers as 3 counts as not found.
    // Without --id it is the ID just read.
    devices.rescanForNewSysexID(globals.sysexId());
    // Fetched only after the rescan, as the current unit may be another object than before.
    MidiDevice* unit = m_session.unit();
    if (!devices.deviceConnected() || !unit || unit->sysexID() != globals.sysexId())
        return {ExitCode::ExchangeFailed,
                QStringLiteral("%1 was not found again after its settings were written").arg(before)};
    devices.connectToDevice(ConnectedDeviceListModel::deviceRef(unit));
    return checkSettingsTaken(change);
}

// Reads the globals from the unit again and compares only the settings that were requested.
// Without this fresh read the comparison would be between the requested values and themselves,
// since the setters stored them in the same object.
CliError UnitCommands::checkSettingsTaken(const SettingsChange& change)
{
    CppInterface& globals = m_session.globals();
    const QString label = UnitSession::label(m_session.unit());
    if (!globals.readGlobals())
        return {ExitCode::ExchangeFailed,
                QStringLiteral("Could not read back the settings of %1").arg(label)};
    QStringList missed;
    if (change.name && globals.displayName() != *change.name)
        missed << QStringLiteral("name");
    if (change.sysexId && globals.sysexId() != *change.sysexId)
        missed << QStringLiteral("SysEx ID");
    if (change.mode && globals.operatingMode() != *change.mode)
        missed << QStringLiteral("mode");
    // Every setting that differs is named in one message, for example "did not take the new name,
    // mode".
    if (!missed.isEmpty())
        return {ExitCode::ExchangeFailed, QStringLiteral("%1 did not take the new %2")
                                              .arg(label, missed.join(QStringLiteral(", ")))};
    return CliError::none();
}

// Prints what the globals hold and asks the unit nothing. The values are current because
// settings() or checkSettingsTaken() has just read them.
void UnitCommands::printSettings(bool changed)
{
    CppInterface& globals = m_session.globals();
    if (changed)
        m_output.note(QStringLiteral("The unit took the new settings."));
    m_output.line(QStringLiteral("Name:     %1").arg(globals.displayName()));
    m_output.line(QStringLiteral("SysEx ID: %1").arg(globals.sysexId()));
    m_output.line(QStringLiteral("Mode:     %1").arg(modeName(globals.operatingMode())));
    m_output.document({{"unit", m_session.describe(m_session.unit())},
                       {"name", globals.displayName()},
                       {"sysexId", globals.sysexId()},
                       {"mode", globals.operatingMode()},
                       {"modeName", modeName(globals.operatingMode())},
                       {"changed", changed}});
}
