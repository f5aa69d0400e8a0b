#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A second editor process for the interface tests (tests/qml/child): start
// it on the test's library, wait until it is ready, stop it with a signal.
class ChildEditor : public QObject {
    Q_OBJECT

public:
    explicit ChildEditor(QObject* parent = nullptr);
    ~ChildEditor() override;

    // Starts the child and waits for its "ready" line, which it returns
    // ("ready readOnly=0"); empty when it did not get that far.
    Q_INVOKABLE QString start(const QStringList& arguments, int timeoutMs);
    // SIGTERM, as a logout or `kill` sends it; then the exit code, or -1
    // when the child crashed or did not end in time.
    Q_INVOKABLE int terminate(int timeoutMs);
    // SIGKILL: gone at once, as in a crash or a power cut.
    Q_INVOKABLE void kill();
    Q_INVOKABLE QString errors() const { return m_errors; }

private:
    QProcess m_process;
    QString m_errors;
};
