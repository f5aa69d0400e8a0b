/*
 * Keeps the largest distance between successive ticks of a repeating timer; start() clears the
 * previous result, so one watch can measure several spans in turn.
 */
#include "LoopWatch.h"

LoopWatch::LoopWatch()
{
    m_timer.setInterval(1);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LoopWatch::tick);
}

void LoopWatch::start()
{
    m_longestNs = 0;
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void LoopWatch::stop()
{
    // A last tick by hand counts the time since the latest timeout, which may itself be the
    // longest gap.
    tick();
    m_timer.stop();
}

void LoopWatch::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = qMax(m_longestNs, now - m_lastNs);
    m_lastNs = now;
}
