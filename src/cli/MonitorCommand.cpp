/*
 * Shows the unit's text messages while a local event loop runs. The link's signal feeds take(),
 * which cuts the text into lines; printLine() prints each one and collects it for the JSON
 * document. The loop ends on a stop request or on the timeout, and both count as success.
 */
#include "cli/MonitorCommand.h"

#include "cli/SimulatedUnitStore.h"
#include "cli/StopRequest.h"
#include "simulator/SimulatedScriptRunner.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>

MonitorCommand::MonitorCommand(const CommandLine& line, const CliOutput& output,
                               UnitSession& session, SimulatedUnitStore* simulation)
    : m_line(line), m_output(output), m_session(session), m_simulation(simulation)
{
}

CliError MonitorCommand::parseTimeout(int& milliseconds) const
{
    // -1 stands for no timeout, in which case run() starts no timer.
    milliseconds = -1;
    if (!m_line.timeout)
        return CliError::none();
    bool ok = false;
    const double seconds = m_line.timeout->toDouble(&ok);
    // The upper limit keeps the result within an int: 24 days are 2,073,600,000 ms, below
    // 2,147,483,647.
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400.0 * 24)
        return {ExitCode::BadInput,
                QStringLiteral("--timeout %1: give a number of seconds above 0").arg(*m_line.timeout)};
    // Rounded up, so a tiny value such as 0.0001 becomes 1 ms and not 0, which run() would treat
    // as no timeout.
    milliseconds = int(std::ceil(seconds * 1000));
    return CliError::none();
}

CliError MonitorCommand::run()
{
    int timeoutMs = -1;
    CliError error = parseTimeout(timeoutMs);
    if (!error.failed())
        error = m_session.connect(m_line.unit);
    if (error.failed())
        return error;

    connect(&m_session.link(), &QtRtMIDI::textMessageReceived, this, &MonitorCommand::take);
    StopRequest::install();
    QEventLoop loop;
    QTimer stopWatch;
    connect(&stopWatch, &QTimer::timeout, &loop, [&loop] {
        if (StopRequest::pending())
            loop.quit();
    });
    // The stop request is a flag that has to be polled; 50 ms bounds how long Ctrl-C normally
    // waits.
    stopWatch.start(50);
    if (timeoutMs > 0)
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (m_simulation) {
        // The simulated unit runs its stored script now, so there is something to see.
        SimulatedUnit& unit = m_simulation->unit();
        // Queued with a zero delay, so the script starts once the loop runs and take() is already
        // connected.
        QTimer::singleShot(0, &loop, [&unit] {
            for (const std::string& text : SimulatedScriptRunner::run(unit.script()))
                unit.sendText(text);
        });
    }
    m_output.note(QStringLiteral("Monitoring %1; Ctrl-C stops.")
                      .arg(UnitSession::label(m_session.unit())));
    loop.exec();

    // A last line the unit did not end.
    if (!m_pending.isEmpty())
        printLine(m_pending);
    m_pending.clear();
    m_output.document({{"unit", m_session.describe(m_session.unit())}, {"lines", m_lines}});
    return CliError::none();
}

void MonitorCommand::take(const QString& text)
{
    // Messages need not end where lines do: "ab\r\ncd" prints "ab" and keeps "cd" for the next
    // message or the end of run().
    m_pending += text;
    qsizetype end;
    while ((end = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
        QString line = m_pending.left(end);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        m_pending.remove(0, end + 1);
        printLine(line);
    }
}

void MonitorCommand::printLine(const QString& text)
{
    m_output.line(text);
    m_lines.append(text);
}
