#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How long the main thread goes without turning its event loop: a 1 ms timer
// notes the longest gap between its ticks while the watch runs.
class LoopWatch : public QObject
{
public:
    LoopWatch();
    void start();
    void stop();
    double longestGapMs() const { return m_longestNs / 1e6; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
