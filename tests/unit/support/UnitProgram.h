#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class JackServer;

// tessaro-unit in a process of its own on a test's JACK server. Its client
// carries the server's name (JACK names client sockets machine-wide), it goes
// with the test when the test dies, and what it prints is gathered for the
// test to wait on.
class UnitProgram {
public:
    UnitProgram(const QString& program, const JackServer& server);
    ~UnitProgram();
    UnitProgram(const UnitProgram&) = delete;
    UnitProgram& operator=(const UnitProgram&) = delete;

    // Starts the unit called `name` with further options; true once it is
    // ready for the editor.
    bool start(const QString& name, const QStringList& options);
    // True once the unit has printed `text` since it started.
    bool waitForOutput(const QString& text);
    // True once the process has ended, also when the event loop already
    // took its end in (waitForFinished alone is false then).
    bool waitUntilStopped();
    // SIGTERM and a wait for the end, when it runs.
    void stop();

    QProcess& process() { return m_process; }
    // Everything it printed since it started, up to the last wait.
    const QByteArray& output();

private:
    QString m_program;
    const JackServer& m_server;
    QProcess m_process;
    QByteArray m_output;
};
