/*
 * Stores the time of every swapped frame on a clock started at construction, and answers the
 * timing queries by scanning that list under the mutex the frame handler also takes.
 */
#include "FrameWatch.h"

#include <QQuickWindow>

FrameWatch::FrameWatch(QQuickWindow* window)
{
    m_clock.start();
    // The direct connection runs the handler on the emitting thread, so a busy main loop does not
    // delay the timestamp.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(m_clock.nsecsElapsed());
            ++m_count;
        },
        Qt::DirectConnection);
}

qint64 FrameWatch::firstFrameAfter(qint64 sinceNs) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (qint64 t : m_frames)
        if (t >= sinceNs)
            return t;
    return -1;
}

// For frames at 10, 26 and 60 ms, asking from 20 gives 34: the larger of 26 - 20 and 60 - 26. With
// no frame since then the result is 0.
double FrameWatch::longestGapMs(qint64 sinceNs) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    qint64 last = sinceNs;
    qint64 longest = 0;
    for (qint64 t : m_frames) {
        if (t < sinceNs)
            continue;
        longest = qMax(longest, t - last);
        last = t;
    }
    return longest / 1e6;
}
