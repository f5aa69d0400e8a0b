/*
 * Runs the editor as a separate process without a display and takes the first line on its standard
 * output as the sign that it is up. One QProcess serves all runs, so start() first kills a child
 * that is still running.
 */
#include "ChildEditor.h"

#include <QDeadlineTimer>

#include <csignal>

ChildEditor::ChildEditor(QObject* parent) : QObject(parent)
{
    m_process.setProgram(QStringLiteral(EDITOR_CHILD_PATH));
    // Keeps warnings on standard error from being taken for the ready line.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
}

ChildEditor::~ChildEditor()
{
    kill();
}

QString ChildEditor::start(const QStringList& arguments, int timeoutMs)
{
    kill();
    m_errors.clear();
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs))
        return QString();
    const QDeadlineTimer deadline(timeoutMs);
    // Data may arrive in pieces, so this waits until a whole line is there, time runs out or the
    // child ends.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (!m_process.canReadLine())
                break;
        }
    }
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_process.canReadLine() ? QString::fromLocal8Bit(m_process.readLine()).trimmed()
                                   : QString();
}

int ChildEditor::terminate(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    const bool ended = m_process.waitForFinished(timeoutMs);
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    // A child killed by the signal itself did not exit normally and also gives -1.
    if (!ended || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void ChildEditor::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waits for the end, so that start() can use m_process again.
    m_process.waitForFinished(30000);
}
