#include "JackServer.h"

#include "midi/QtRtMIDI.h"
#include "midi/RtMidiBackend.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <jack/jack.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr int START_TIMEOUT_MS = 20000;
// Every pool name may be taken by test programs running beside this one; the
// wait stays within ctest's timeout.
constexpr int TAKE_TIMEOUT_MS = 8 * 60 * 1000;
constexpr int STOP_TIMEOUT_MS = 10000;
// A server now and then fails to serve at start; the same name started again does.
constexpr int START_ATTEMPTS = 3;

void quiet(const char*) {}
void toStderr(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
}

bool isAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}
}

JackServer::~JackServer()
{
    stop();
}

QString JackServer::lockDirectory()
{
    return QDir::tempPath() + QStringLiteral("/tessaro-jack-servers");
}

QString JackServer::logPath() const
{
    return lockDirectory() + QLatin1Char('/') + m_name + QStringLiteral(".log");
}

QString JackServer::pidPath() const
{
    return lockDirectory() + QLatin1Char('/') + m_name + QStringLiteral(".pid");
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
    stop();
    if (!takeName())
        return false;
    stopLeftover();
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
    qputenv("JACK_NO_START_SERVER", "1");
    qputenv("JACK_DEFAULT_SERVER", m_name.toUtf8());
    QStringList failures;
    for (int attempt = 1; attempt <= START_ATTEMPTS; ++attempt) {
        if (startOnce(period))
            return true;
        failures << m_error;
    }
    m_error = failures.join(QStringLiteral("; "));
    releaseName();
    return false;
}

// The lock is held by this process for as long as it uses the name; it goes
// with the process however that ends, so a crashed run never keeps a name.
bool JackServer::takeName()
{
    const QString dir = lockDirectory();
    if (!QDir().mkpath(dir)) {
        m_error = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    const QDeadlineTimer deadline(TAKE_TIMEOUT_MS);
    while (true) {
        for (int i = 1; i <= POOL_SIZE; ++i) {
            const QString name = QStringLiteral("tessaro-test-%1").arg(i);
            const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name + ".lock");
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_lockFd = fd;
                m_name = name;
                return true;
            }
            ::close(fd);
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(200);
    }
    m_error = QStringLiteral("every JACK test server name is taken (%1)").arg(dir);
    return false;
}

void JackServer::releaseName()
{
    if (m_lockFd < 0)
        return;
    ::close(m_lockFd);
    m_lockFd = -1;
}

// A server of this name that outlived the run that started it (the name is
// ours now, so nobody uses it) would keep the new one from starting.
void JackServer::stopLeftover()
{
    QFile pidFile(pidPath());
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
    pidFile.close();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid > 0 && cmdline.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        const bool ours = !args.isEmpty() && args.first().endsWith("jackd") &&
                          args.indexOf("-n") >= 0 &&
                          args.value(args.indexOf("-n") + 1) == m_name.toUtf8();
        if (ours) {
            ::kill(pid, SIGTERM);
            const QDeadlineTimer deadline(STOP_TIMEOUT_MS);
            while (isAlive(pid) && !deadline.hasExpired())
                QThread::msleep(20);
            if (isAlive(pid))
                ::kill(pid, SIGKILL);
        }
    }
    QFile::remove(pidPath());
}

bool JackServer::startOnce(int period)
{
    m_server.setProcessEnvironment(environment());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(logPath(), QIODevice::Truncate);
    // The server goes with the test, also when the test dies.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Synchronous mode: a cycle waits for every client to finish. On a busy
    // machine a client that misses its deadline would otherwise read port
    // buffers that the next cycle is already rewriting, and MIDI events come
    // out lost or repeated.
    m_server.start(QStringLiteral("jackd"),
                   {QStringLiteral("-S"), QStringLiteral("-n"), m_name, QStringLiteral("-d"), QStringLiteral("dummy"),
                    QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"),
                    QString::number(period)});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("jackd did not start: ") + m_server.errorString();
        return false;
    }
    QFile pidFile(pidPath());
    if (pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pidFile.write(QByteArray::number(m_server.processId()));
    if (!waitUntilServing()) {
        m_error = QStringLiteral("JACK server %1 accepts no clients; its log ends: %2")
                      .arg(m_name, logTail());
        stopServer();
        return false;
    }
    return true;
}

QString JackServer::logTail() const
{
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = log.readAll();
    return QString::fromLocal8Bit(text.right(600)).trimmed();
}

// Asked too early, a starting server can fail a client outright, so ask again
// until it answers or the server has gone.
bool JackServer::waitUntilServing()
{
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    // Each refusal while it starts would print JACK's complaints.
    jack_set_error_function(quiet);
    while (!deadline.hasExpired() && m_server.state() == QProcess::Running && probe() == nullptr)
        QThread::msleep(50);
    jack_set_error_function(toStderr);
    return m_probe != nullptr;
}

QString JackServer::clientName(const QString& base) const
{
    return QStringLiteral("%1 (%2)").arg(base, m_name);
}

std::string JackServer::clientName(const std::string& base) const
{
    return clientName(QString::fromStdString(base)).toStdString();
}

void JackServer::useForEditorLinks() const
{
    QtRtMIDI::setBackendFactory([this](const std::string& in, const std::string& out,
                                       unsigned int limit) -> std::unique_ptr<MidiBackend> {
        return std::make_unique<RtMidiBackend>(clientName(in), clientName(out), limit,
                                               RtMidi::UNIX_JACK);
    });
}

_jack_client* JackServer::probe()
{
    if (m_probe == nullptr && !m_name.isEmpty()) {
        const QByteArray name = clientName(QStringLiteral("tessaro-probe")).toUtf8();
        const QByteArray server = m_name.toUtf8();
        jack_status_t status;
        m_probe = jack_client_open(name.constData(),
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.constData());
    }
    return m_probe;
}

void JackServer::closeProbe()
{
    if (m_probe != nullptr)
        jack_client_close(m_probe);
    m_probe = nullptr;
}

void JackServer::stopServer()
{
    closeProbe();
    if (m_server.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_server.processId()), SIGTERM);
        if (!m_server.waitForFinished(STOP_TIMEOUT_MS)) {
            m_server.kill();
            m_server.waitForFinished(STOP_TIMEOUT_MS);
        }
    }
    if (!m_name.isEmpty())
        QFile::remove(pidPath());
}

void JackServer::stop()
{
    stopServer();
    releaseName();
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
    const QByteArray wanted = port.toUtf8();
    while (!deadline.hasExpired()) {
        if (probe() != nullptr && jack_port_by_name(m_probe, wanted.constData()) != nullptr)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Returns once the connection is in the graph the server runs, so that what
// the source sends next reaches the destination.
bool JackServer::connectPorts(const QString& source, const QString& destination)
{
    // The server takes connection requests from active clients only.
    if (probe() == nullptr || jack_activate(m_probe) != 0)
        return false;
    const QByteArray from = source.toUtf8();
    const QByteArray to = destination.toUtf8();
    const int result = jack_connect(m_probe, from.constData(), to.constData());
    if (result != 0 && result != EEXIST)
        return false;
    const jack_port_t* port = jack_port_by_name(m_probe, from.constData());
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    while (port != nullptr && !deadline.hasExpired()) {
        if (jack_port_connected_to(port, to.constData()))
            return true;
        QThread::msleep(5);
    }
    return false;
}
