#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C, a closed terminal or a
// logout) into a normal quit of the event loop, so that everything is saved
// on the way out as when the window closes. One per process.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    static void onSignal(int signal);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
