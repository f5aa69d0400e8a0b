// The message log under a flood of unit output, in the real main window:
// 100 000 lines sent as fast as the link delivers them. Prints the time until
// all are shown, the longest gap between frames and between event-loop turns,
// and the growth of resident memory, each beside a reference measured in the
// same run: the link delivering the same lines to a bare counter, and an idle
// event loop. Then the next frame after one more line, with the full log and
// with an empty one (medians of a few).

#include "FrameWatch.h"
#include "LoopWatch.h"
#include "MainWindowRig.h"
#include "ProcessMemory.h"

#include "midi/QtRtMIDI.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace
{

constexpr int LINES = 100000;
constexpr int SAMPLES = 5;

std::string line(int i)
{
    return "print output line " + std::to_string(i) + "\n";
}

void flood(SimulatedUnit& unit, int count)
{
    for (int i = 0; i < count; ++i)
        unit.sendText(line(i));
}

// The same lines through a link of its own to a counter: what the link and
// the bus cost without any log.
double bareDeliveryMs(MainWindowRig& rig)
{
    QtRtMIDI link;
    link.scanPorts(nullptr, nullptr);
    link.selectPort(0);
    link.setCallbackMode(true);
    int received = 0;
    QObject::connect(&link, &QtRtMIDI::textMessageReceived, &link, [&] { ++received; });
    QElapsedTimer timer;
    timer.start();
    std::thread feeder(flood, std::ref(rig.unit()), LINES);
    MainWindowRig::waitFor([&] { return received == LINES; }, 600000);
    feeder.join();
    const double ms = timer.nsecsElapsed() / 1e6;
    link.setCallbackMode(false);
    link.closePort();
    return ms;
}

// The text of the log's last complete line.
QString lastLine(QTextDocument* doc)
{
    QTextBlock block = doc->lastBlock();
    if (block.text().isEmpty())
        block = block.previous();
    return block.text();
}

double idleLoopGapMs(int ms)
{
    LoopWatch watch;
    watch.start();
    QElapsedTimer timer;
    timer.start();
    MainWindowRig::waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
    watch.stop();
    return watch.longestGapMs();
}

// When the log's document first ends with a given line, on the frame watch's
// clock. Noted at the change itself: a wait that polls would see the line only
// after the frame that shows it may already be drawn.
class ShownWatch
{
public:
    ShownWatch(QTextDocument* doc, FrameWatch& frames, const QString& line)
    {
        m_connection = QObject::connect(doc, &QTextDocument::contentsChanged, doc,
                                        [doc, &frames, line, this] {
                                            if (m_shownNs < 0 && lastLine(doc) == line)
                                                m_shownNs = frames.now();
                                        });
    }
    ~ShownWatch() { QObject::disconnect(m_connection); }
    qint64 shownNs() const { return m_shownNs; }

private:
    QMetaObject::Connection m_connection;
    qint64 m_shownNs = -1;
};

// Waits for `line` to be shown and for the frame after; that frame's time,
// or -1 if either did not come.
qint64 frameShowing(FrameWatch& frames, const ShownWatch& watch, int timeoutMs)
{
    if (!MainWindowRig::waitFor([&] { return watch.shownNs() >= 0; }, timeoutMs))
        return -1;
    MainWindowRig::waitFor([&] { return frames.firstFrameAfter(watch.shownNs()) >= 0; }, 60000);
    return frames.firstFrameAfter(watch.shownNs());
}

// Milliseconds from sending one line to the first frame after it is shown.
double nextFrameMs(MainWindowRig& rig, QTextDocument* doc, const QString& text)
{
    FrameWatch& frames = rig.frames();
    ShownWatch watch(doc, frames, text);
    const qint64 start = frames.now();
    rig.unit().sendText(text.toStdString() + "\n");
    const qint64 frame = frameShowing(frames, watch, 60000);
    return frame < 0 ? -1 : (frame - start) / 1e6;
}

// The median of SAMPLES lines sent one after another, each once the frame
// showing the one before is drawn.
double medianNextFrameMs(MainWindowRig& rig, QTextDocument* doc, const QString& text)
{
    std::vector<double> samples;
    for (int i = 0; i < SAMPLES; ++i)
        samples.push_back(nextFrameMs(rig, doc, text + QStringLiteral(" %1").arg(i)));
    std::sort(samples.begin(), samples.end());
    return samples[SAMPLES / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    MainWindowRig rig(1);

    const double bareMs = bareDeliveryMs(rig);
    const double idleGapMs = idleLoopGapMs(500);
    rig.load();
    MainWindowRig::waitFor([&] { return rig.window()->property("connectedDevice").toInt() == 0; },
                           10000);
    auto* area = rig.item(QStringLiteral("messageTextArea"));
    QTextDocument* doc =
        area->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    QMetaObject::invokeMethod(rig.object(QStringLiteral("messageLogStore")), "clear");

    const double rssBefore = ProcessMemory::residentMb();
    LoopWatch loop;
    loop.start();
    const QString last = QString::fromStdString(line(LINES - 1)).trimmed();
    ShownWatch lastShown(doc, rig.frames(), last);
    const qint64 start = rig.frames().now();
    std::thread feeder(flood, std::ref(rig.unit()), LINES);
    const qint64 frame = frameShowing(rig.frames(), lastShown, 1800000);
    const bool all = frame >= 0;
    const double totalMs = ((all ? frame : rig.frames().now()) - start) / 1e6;
    loop.stop();
    feeder.join();
    const double frameGapMs = rig.frames().longestGapMs(start);
    const double rssAfter = ProcessMemory::residentMb();

    std::printf("Message log flood, %d lines%s\n", LINES, all ? "" : " (NOT ALL SHOWN)");
    std::printf("  all shown after          %9.1f ms   bare link %8.1f ms   ratio %6.2f\n", totalMs,
                bareMs, totalMs / bareMs);
    std::printf("  longest gap, frames      %9.1f ms   idle loop %8.1f ms   ratio %6.1f\n",
                frameGapMs, idleGapMs, frameGapMs / idleGapMs);
    std::printf("  longest gap, event loop  %9.1f ms   idle loop %8.1f ms   ratio %6.1f\n",
                loop.longestGapMs(), idleGapMs, loop.longestGapMs() / idleGapMs);
    std::printf("  resident memory          %9.1f -> %.1f MB (growth %.1f MB, %.1f bytes per line)\n",
                rssBefore, rssAfter, rssAfter - rssBefore,
                (rssAfter - rssBefore) * 1024 * 1024 / LINES);
    std::printf("  lines in the text area   %9d   (shown bound %d; Save keeps all)\n", doc->blockCount(),
                rig.object(QStringLiteral("messageLogStore"))->property("maxLines").toInt());

    const double fullMs = medianNextFrameMs(rig, doc, QStringLiteral("one more, full log"));
    QMetaObject::invokeMethod(rig.object(QStringLiteral("messageLogStore")), "clear");
    MainWindowRig::waitFor([] { return false; }, 200);
    const double emptyMs = medianNextFrameMs(rig, doc, QStringLiteral("one more, empty log"));
    std::printf("One more line: next frame  %9.1f ms   empty log %8.1f ms   ratio %6.2f"
                "   (median of %d)\n",
                fullMs, emptyMs, fullMs / emptyMs, SAMPLES);
    return 0;
}
