/*
 * Installs firmware on one unit: it loads a package, asks for confirmation, sends the firmware and
 * checks the version the unit then reports. run() goes through these steps in order and stops at
 * the first failure. The updater works by signals, so runUpdate() waits in a local event loop and
 * turns what it hears into one CliError. showProgress() and showStatus() share m_shownPercent and
 * m_status to draw one line on a terminal, or separate notes elsewhere.
 */
#include "cli/UpdateCommand.h"

#include "cli/StopRequest.h"
#include "devices/MidiDevice.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace
{

// How long the selector waits after an update before it connects again.
constexpr int RECONNECT_DELAY_MS = 500;
constexpr int BAR_WIDTH = 30;

QString builtInVersion()
{
    const DeviceFWInfo& info = FirmwareUpdate::s_deviceFWInfo;
    return QStringLiteral("%1.%2.%3").arg(info.majorVersion).arg(info.minorVersion).arg(info.pointVersion);
}

} // namespace

CliError UpdateCommand::run()
{
    if (!m_line.package.isEmpty()) {
        // A missing package is reported before any port is opened.
        const QFileInfo info(m_line.package);
        if (!info.isFile() || !info.isReadable())
            return {ExitCode::BadInput,
                    QStringLiteral("%1: no such package file").arg(m_line.package)};
    }
    CliError error = m_session.connect(m_line.unit);
    if (error.failed())
        return error;
    MidiDevice* unit = m_session.unit();
    // Label, version and reference are kept from before the update, for the messages and for
    // reconnect(), as the unit is looked up afresh afterwards.
    const QString before = UnitSession::label(unit);
    const QString fromVersion = unit->versionString();
    const int deviceRef = ConnectedDeviceListModel::deviceRef(unit);

    // Stays true when a package file is named, since loadPackage() changes it only for the
    // built-in firmware. A named package is therefore offered even if it is not newer.
    bool needed = true;
    error = loadPackage(needed);
    if (error.failed())
        return error;
    // Valid to read only after loadPackage() has succeeded.
    const FirmwareFileHeader& header = m_session.firmware().header();
    if (!needed) {
        m_output.line(QStringLiteral("%1 runs firmware %2; the built-in firmware (%3) is not newer. "
                                     "Nothing to do.")
                          .arg(before, fromVersion, builtInVersion()));
        m_output.document({{"unit", m_session.describe(unit)}, {"updated", false}});
        return CliError::none();
    }
    // A package names its major and minor version only.
    const QString toVersion = m_line.package.isEmpty()
                                  ? builtInVersion()
                                  : QStringLiteral("%1.%2").arg(header.majorVersion).arg(header.minorVersion);
    m_output.note(QStringLiteral("Update %1 from firmware %2 to %3?").arg(before, fromVersion, toVersion));
    // Nothing is sent before the user agrees, and the reconnect is tried only after a completed
    // update.
    error = confirm();
    if (!error.failed())
        error = runUpdate();
    if (!error.failed())
        error = reconnect(deviceRef, before);
    if (error.failed())
        return error;
    // Fetched again, so the version printed is the one read after the update.
    unit = m_session.unit();
    m_output.line(QStringLiteral("Updated %1 from firmware %2 to %3.")
                      .arg(UnitSession::label(unit), fromVersion, unit->versionString()));
    m_output.document({{"unit", m_session.describe(unit)},
                       {"updated", true},
                       {"from", fromVersion},
                       {"to", unit->versionString()}});
    return CliError::none();
}

// Readies the updater for the current unit and loads the named package or the built-in one.
// `needed` becomes false only when the built-in firmware is not newer; that counts as success with
// nothing loaded.
CliError UpdateCommand::loadPackage(bool& needed)
{
    FirmwareUpdate& firmware = m_session.firmware();
    MidiDevice* unit = m_session.unit();
    firmware.setMIDIDevice(unit);
    // The updater gives its reason by signal while it loads, so the message is caught here for the
    // errors below. The connection is cut again afterwards because runUpdate() listens to the same
    // signal in its own way.
    QMetaObject::Connection errors = connect(&firmware, &FirmwareUpdate::updateError, this,
                                             [this](const QString& message) { m_loadError = message; });
    bool loaded = false;
    if (!m_line.package.isEmpty()) {
        const QString url = QUrl::fromLocalFile(QFileInfo(m_line.package).absoluteFilePath()).toString();
        loaded = firmware.loadFile(url, unit->productID());
    } else {
        needed = FirmwareUpdate::firmwareIsOutdated(unit);
        // When no update is needed, deviceNeedsUpdate() is not called at all. When one is, false
        // from it is treated as a package that cannot be used.
        loaded = !needed || firmware.deviceNeedsUpdate();
    }
    disconnect(errors);
    if (loaded)
        return CliError::none();
    if (!m_line.package.isEmpty())
        return {ExitCode::BadInput, QStringLiteral("%1: %2").arg(m_line.package, m_loadError)};
    return {ExitCode::ExchangeFailed,
            QStringLiteral("The built-in firmware package cannot be used: %1").arg(m_loadError)};
}

CliError UpdateCommand::confirm() const
{
    if (m_line.yes)
        return CliError::none();
    // The prompt goes to stderr, which keeps it out of redirected standard output.
    std::fputs("Start the update? [y/N] ", stderr);
    std::fflush(stderr);
    QTextStream input(stdin);
    // At end of input readLine() gives a null string, which counts as no. Without --yes, a run
    // with no input thus sends nothing.
    const QString answer = input.readLine().trimmed().toLower();
    // An answer that was not typed leaves the prompt's line open.
    if (!isatty(STDIN_FILENO))
        std::fputs("\n", stderr);
    if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
        return CliError::none();
    return {ExitCode::BadInput,
            QStringLiteral("The update was not confirmed; nothing was sent (--yes starts it "
                           "without asking)")};
}

// Starts the update and waits until the updater reports an end, the user stops it or it falls
// silent. `failure` keeps the first reason heard, and a set `failure` outweighs `completed`.
CliError UpdateCommand::runUpdate()
{
    FirmwareUpdate& firmware = m_session.firmware();
    bool completed = false;
    bool sending = false;
    QString failure;
    QEventLoop loop;
    connect(&firmware, &FirmwareUpdate::progressChanged, this, &UpdateCommand::showProgress);
    connect(&firmware, &FirmwareUpdate::statusChanged, this, &UpdateCommand::showStatus);
    bool finished = false;
    connect(&firmware, &FirmwareUpdate::updateCompleted, this, [&] { completed = true; });
    // Said once per update, after the updater's re-read of the unit.
    connect(&firmware, &FirmwareUpdate::updateFinished, this,
            [&](bool done, const QString& logLine) {
                finished = true;
                completed = completed || done;
                // An updateError that came earlier is usually the closer cause, so the closing log
                // line does not replace it.
                if (!done && failure.isEmpty())
                    failure = logLine;
                loop.quit();
            });
    connect(&firmware, &FirmwareUpdate::updateError, this, [&](const QString& message) {
        if (failure.isEmpty())
            failure = message;
        loop.quit();
    });
    // Polls what no signal announces: a stop request, and an updater that went back to Idle
    // without reporting.
    QTimer watch;
    int idleTicks = 0;
    connect(&watch, &QTimer::timeout, &loop, [&] {
        const FirmwareUpdate::UpdateState state = firmware.state();
        // Remembers that Sending was seen at some tick; the final message depends on it after the
        // state has moved on.
        sending = sending || state == FirmwareUpdate::Sending;
        // Counts consecutive idle ticks only. At 50 ms each, the limit is passed on the 21st,
        // after about a second, which leaves updateFinished time to arrive after the state
        // changes.
        idleTicks = state == FirmwareUpdate::Idle ? idleTicks + 1 : 0;
        if (StopRequest::pending()) {
            failure = QStringLiteral("Update cancelled");
            loop.quit();
        } else if (idleTicks > 20 && !finished) {
            // Back at rest without a word: nothing more will come.
            loop.quit();
        }
    });
    // From here Ctrl-C only sets a flag. The timer sees it at its next tick, and the update ends
    // through cancelUpdate() rather than with the process killed in the middle of a transfer.
    StopRequest::install();
    firmware.init();
    firmware.startUpdate();
    // Still Idle right after the start means that nothing is under way, so there is nothing to
    // wait for.
    if (firmware.state() == FirmwareUpdate::Idle)
        return {ExitCode::ExchangeFailed, QStringLiteral("The update could not start")};
    watch.start(50);
    loop.exec();
    watch.stop();
    // The bar is redrawn with \r and has no line end of its own; this keeps the next message off
    // its line.
    if (CliOutput::errorIsTerminal() && m_shownPercent >= 0)
        std::fputs("\n", stderr);

    const QString label = UnitSession::label(m_session.unit());
    if (!failure.isEmpty()) {
        firmware.cancelUpdate();
        return {ExitCode::ExchangeFailed,
                QStringLiteral("The update of %1 failed: %2").arg(label, failure)};
    }
    if (!completed)
        return {ExitCode::ExchangeFailed,
                sending ? QStringLiteral("The update of %1 stopped before it completed").arg(label)
                        : QStringLiteral("%1 did not enter its bootloader; nothing was sent").arg(label)};
    return CliError::none();
}

// Waits, connects again by the reference taken before the update and compares the unit with the
// loaded header.
CliError UpdateCommand::reconnect(int deviceRef, const QString& before)
{
    QThread::msleep(RECONNECT_DELAY_MS);
    ConnectedDeviceListModel& devices = m_session.devices();
    devices.connectToDevice(deviceRef);
    MidiDevice* unit = m_session.unit();
    if (!devices.deviceConnected() || !unit)
        return {ExitCode::ExchangeFailed,
                QStringLiteral("%1 was not found again after the update").arg(before)};
    const FirmwareFileHeader& header = m_session.firmware().header();
    // A unit still in its bootloader has failed whatever version it reports. Only major and minor
    // are compared, so the point version plays no part.
    if (unit->versionIsBootloader() || unit->majorVersion() != header.majorVersion ||
        unit->minorVersion() != header.minorVersion)
        return {ExitCode::ExchangeFailed,
                QStringLiteral("%1 did not start the new firmware (it reports %2)")
                    .arg(before, unit->versionString())};
    return CliError::none();
}

void UpdateCommand::showProgress(float progress)
{
    // Without the cap, 1.2 would give 36 marks in a bar of 30.
    if (progress > 1.0f)
        progress = 1.0f;
    const int percent = int(progress * 100.0f);
    // A terminal gets a bar redrawn in place at each new percent. Elsewhere a note appears only
    // when the tens change: 19 to 20 is noted, 20 to 29 is not. The test for a negative
    // m_shownPercent is needed for the first note, as -1 / 10 is 0 in integer division and would
    // look like 0 to 9 percent.
    if (CliOutput::errorIsTerminal()) {
        if (percent == m_shownPercent)
            return;
        m_shownPercent = percent;
        // At 50 percent this is 50 * 30 / 100 = 15 marks, followed by 15 dots.
        const int done = percent * BAR_WIDTH / 100;
        const QString bar = QStringLiteral("\r[%1%2] %3% %4")
                                .arg(QString(done, QLatin1Char('#')),
                                     QString(BAR_WIDTH - done, QLatin1Char('.')))
                                .arg(percent, 3)
                                .arg(m_status);
        std::fputs(bar.toUtf8().constData(), stderr);
        std::fflush(stderr);
    } else if (percent / 10 != m_shownPercent / 10 || m_shownPercent < 0) {
        m_shownPercent = percent;
        m_output.note(QStringLiteral("progress %1%").arg(percent));
    }
}

void UpdateCommand::showStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (CliOutput::errorIsTerminal()) {
        // The status is part of the bar's line. Setting m_shownPercent to -1 gets past the check
        // for an unchanged percent in showProgress(), so the bar is drawn again with the new text.
        // Before the first bar the status is only stored and appears with it.
        if (m_shownPercent >= 0) {
            const int shown = m_shownPercent;
            m_shownPercent = -1;
            showProgress(float(shown) / 100.0f);
        }
    } else {
        m_output.note(status);
    }
}
