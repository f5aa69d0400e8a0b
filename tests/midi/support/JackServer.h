#pragma once

#include <QProcess>
#include <QString>

// A JACK server of the test's own, with the dummy driver, so that tests run in
// parallel each talk to theirs. Stopped when the object goes.
class JackServer {
public:
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts the server and points this process's JACK clients at it; false
    // with the reason in errorText() when it does not accept clients.
    bool start(int period);
    void stop();

    QString name() const { return m_name; }
    QString errorText() const { return m_error; }
    // The environment for a JACK tool run against this server.
    QProcessEnvironment environment() const;
    // Runs a JACK tool to its end; true when it exits with 0.
    bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr);
    // Waits until a port of this name exists.
    bool waitForPort(const QString& port);

private:
    bool startOnce(int period);
    bool waitUntilServing();

    QString m_baseName;
    QString m_name;
    QString m_error;
    QProcess m_server;
};
