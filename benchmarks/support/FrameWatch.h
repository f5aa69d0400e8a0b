#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

class QQuickWindow;

// When a window's frames reach the screen, as seen from the main thread's
// clock; frames may be swapped on the render thread.
class FrameWatch : public QObject
{
public:
    explicit FrameWatch(QQuickWindow* window);

    // Nanoseconds on the watch's clock.
    qint64 now() const { return m_clock.nsecsElapsed(); }
    int frames() const { return m_count.load(); }
    // Time of the first frame swapped at or after `sinceNs`; -1 if none yet.
    qint64 firstFrameAfter(qint64 sinceNs) const;
    // Longest gap between frames from `sinceNs` on, the span from `sinceNs`
    // to the first frame included.
    double longestGapMs(qint64 sinceNs) const;

private:
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;
    std::vector<qint64> m_frames;
    std::atomic<int> m_count{0};
};
