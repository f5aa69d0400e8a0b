/*
 * Runs the unit program as a child process and gathers its standard output in one buffer. Starting
 * clears the buffer and waits for the ready line; later waits search everything gathered since.
 * Stopping, also from the destructor, sends SIGTERM and waits.
 */
#include "unit/support/UnitProgram.h"

#include "midi/support/JackServer.h"

#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace
{
constexpr int WAIT_MS = 20000;
}

UnitProgram::UnitProgram(const QString& program, const JackServer& server)
    : m_program(program), m_server(server)
{
}

UnitProgram::~UnitProgram()
{
    stop();
}

bool UnitProgram::start(const QString& name, const QStringList& options)
{
    m_output.clear();
    m_process.setProcessEnvironment(m_server.environment());
    // Runs in the child before the program is loaded; the setting survives exec, so the kernel
    // signals the unit when its parent dies.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(m_program, QStringList{QStringLiteral("--name"), name,
                                           QStringLiteral("--client"), m_server.clientName(name)} +
                                   options);
    if (!m_process.waitForStarted(WAIT_MS)) {
        // Lets a caller that prints output() on failure show why the start failed.
        m_output = m_process.errorString().toUtf8();
        return false;
    }
    return waitForOutput(QStringLiteral("Ready."));
}

bool UnitProgram::waitForOutput(const QString& text)
{
    const QByteArray wanted = text.toUtf8();
    return QTest::qWaitFor(
        [&] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains(wanted);
        },
        WAIT_MS);
}

bool UnitProgram::waitUntilStopped()
{
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(WAIT_MS);
}

void UnitProgram::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    m_process.waitForFinished(WAIT_MS);
}

const QByteArray& UnitProgram::output()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}
