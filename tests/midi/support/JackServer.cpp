#include "JackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr int START_TIMEOUT_MS = 20000;
// Servers started side by side now and then fail to serve; a new one does.
constexpr int START_ATTEMPTS = 3;
}

JackServer::JackServer()
    : m_baseName(QStringLiteral("tessaro-test-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(reinterpret_cast<quintptr>(this), 0, 16))
{
}

JackServer::~JackServer()
{
    stop();
}

QProcessEnvironment JackServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_NO_AUDIO_RESERVATION"), QStringLiteral("1"));
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), m_name);
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    return env;
}

bool JackServer::start(int period)
{
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
    qputenv("JACK_NO_START_SERVER", "1");
    QStringList failures;
    for (int attempt = 1; attempt <= START_ATTEMPTS; ++attempt) {
        m_name = m_baseName + QStringLiteral("-%1").arg(attempt);
        qputenv("JACK_DEFAULT_SERVER", m_name.toUtf8());
        if (startOnce(period))
            return true;
        failures << m_error;
    }
    m_error = failures.join(QStringLiteral("; "));
    return false;
}

bool JackServer::startOnce(int period)
{
    m_server.setProcessEnvironment(environment());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // The server goes with the test, also when the test dies.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.start(QStringLiteral("jackd"),
                   {QStringLiteral("-n"), m_name, QStringLiteral("-d"), QStringLiteral("dummy"),
                    QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"),
                    QString::number(period)});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("jackd did not start: ") + m_server.errorString();
        return false;
    }
    QString clients;
    if (!waitUntilServing() || !runTool(QStringLiteral("jack_lsp"), {}, &clients)) {
        m_error = QStringLiteral("JACK server %1 accepts no clients: %2 %3")
                      .arg(m_name, clients, QString::fromLocal8Bit(m_server.readAll()));
        stop();
        return false;
    }
    return true;
}

// Asked too early, a starting server can fail a client outright, so ask again
// until it answers or the server has gone.
bool JackServer::waitUntilServing()
{
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
        QString answer;
        runTool(QStringLiteral("jack_wait"), {QStringLiteral("-c"), QStringLiteral("-s"), m_name},
                &answer);
        if (answer.split('\n').contains(QStringLiteral("running")))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void JackServer::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool JackServer::runTool(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    const bool finished = tool.waitForFinished(START_TIMEOUT_MS + 5000);
    if (!finished)
        tool.kill();
    if (output != nullptr)
        *output = QString::fromLocal8Bit(tool.readAll()) + tool.errorString();
    return finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool JackServer::waitForPort(const QString& port)
{
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    while (!deadline.hasExpired()) {
        QString ports;
        runTool(QStringLiteral("jack_lsp"), {}, &ports);
        if (ports.split('\n').contains(port))
            return true;
        QThread::msleep(50);
    }
    return false;
}
