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

    // False when the signals could not be watched: they then end the process.
    bool isWatching() const { return m_notifier != nullptr; }

private:
    static void onSignal(int signal);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
