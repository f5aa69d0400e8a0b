#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

struct _jack_client;

// A JACK server of the test's own, with the dummy driver. Its name comes from a
// small fixed pool shared by every test program on the machine through lock
// files, because JACK has 8 server slots per machine and frees a dead server's
// slot only when a server of the same name starts again: a name left by a
// crashed run is reclaimed by the next run that takes it. The server's output
// goes to a log file beside its lock; it is stopped with SIGTERM by its pid.
class JackServer {
public:
    static constexpr int POOL_SIZE = 4;

    JackServer() = default;
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Takes a free name of the pool (waiting while all are taken), starts the
    // server and points this process's JACK clients at it; false with the
    // reason in errorText() when it does not accept clients.
    bool start(int period);
    // Stops the server and gives its name back to the pool.
    void stop();

    static QString lockDirectory();

    QString name() const { return m_name; }
    qint64 pid() const { return m_server.processId(); }
    QString logPath() const;
    QString errorText() const { return m_error; }
    // The environment for a JACK client program run against this server.
    QProcessEnvironment environment() const;
    // Runs a JACK tool to its end; true when it exits with 0.
    bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr);
    // Waits until a port of this name exists.
    bool waitForPort(const QString& port);
    bool connectPorts(const QString& source, const QString& destination);

    // A JACK client's socket is named after the client alone, machine-wide,
    // so two programs on two servers that use one client name take each
    // other's notifications and fail to open. Every client a test makes (its
    // own, the editor's, a program's) carries the server's name through this.
    QString clientName(const QString& base) const;
    std::string clientName(const std::string& base) const;
    // Makes the editor's links open on this server: RtMidi's JACK API even
    // where the default is ALSA, with client names carrying the server's.
    void useForEditorLinks() const;

private:
    bool takeName();
    void releaseName();
    void stopLeftover();
    bool startOnce(int period);
    bool waitUntilServing();
    void stopServer();
    QString pidPath() const;
    QString logTail() const;
    _jack_client* probe();
    void closeProbe();

    QString m_name;
    QString m_error;
    int m_lockFd = -1;
    QProcess m_server;
    // This test's own client for asking the server about ports.
    _jack_client* m_probe = nullptr;
};
