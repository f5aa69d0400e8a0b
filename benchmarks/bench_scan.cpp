// How long a device scan holds the main thread, at 1, 4, 16 and 64 port
// pairs (two units, on the first and the last pair): the longest gap between
// ticks of a 1 ms timer while the scan runs, beside the same gap of an idle
// event loop measured in the same run. Then start-up of the real main window
// with 1 and 16 pairs: its first frame, and when the start-up scan began,
// beside a plain window's first frame.

#include "FrameWatch.h"
#include "LoopWatch.h"
#include "MainWindowRig.h"

#include "devices/ConnectedDeviceListModel.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

constexpr int RUNS = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Longest event-loop gap while `work` runs once from a timer, over `spanMs`.
double gapWhile(const std::function<void()>& work, int spanMs)
{
    LoopWatch watch;
    watch.start();
    if (work)
        QTimer::singleShot(20, work);
    QElapsedTimer timer;
    timer.start();
    MainWindowRig::waitFor([&] { return timer.elapsed() >= spanMs; }, spanMs + 60000);
    watch.stop();
    return watch.longestGapMs();
}

struct ScanFigures {
    double gapMs;
    int units;
};

ScanFigures scanGap(int pairs)
{
    SimulatedSetup setup;
    for (int p = 0; p < pairs; ++p) {
        const auto pair = setup.addPair("Pair " + std::to_string(p));
        if (p == 0 || p == pairs - 1)
            setup.addUnit(pair, uint8_t(p + 1), "Unit " + std::to_string(p));
    }
    QtRtMIDI link;
    ConnectedDeviceListModel list;
    list.setMidiObj(&link);
    std::vector<double> gaps;
    for (int i = 0; i < RUNS; ++i)
        gaps.push_back(gapWhile([&] { list.scanForDevice(); }, 400));
    const ScanFigures figures{median(gaps), list.rowCount() - 1};
    list.setMidiObj(nullptr);
    return figures;
}

// A plain window with one rectangle: the toolkit's own cost of a first frame.
double plainFirstFrameMs()
{
    QQmlApplicationEngine engine;
    QElapsedTimer timer;
    timer.start();
    engine.loadData("import QtQuick\nWindow { width: 1024; height: 768; visible: true\n"
                    "Rectangle { anchors.fill: parent; color: \"black\" } }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        qFatal("the plain window did not load");
    FrameWatch frames(window);
    const qint64 base = timer.nsecsElapsed() - frames.now();
    MainWindowRig::waitFor([&] { return frames.frames() > 0; }, 60000);
    return (frames.firstFrameAfter(0) + base) / 1e6;
}

struct Startup {
    double firstFrameMs;
    double scanStartMs;
};

// Notes when the first message reaches the unit's side of a port: the ID
// request that starts the scan.
struct FirstMessage : VirtualMidiBus::Device {
    std::atomic<bool> seen{false};
    std::chrono::steady_clock::time_point at;
    void receive(const std::vector<uint8_t>&) override
    {
        if (!seen.load()) {
            at = std::chrono::steady_clock::now();
            seen = true;
        }
    }
};

Startup startup(int pairs)
{
    MainWindowRig rig(pairs);
    auto stamp = std::make_shared<FirstMessage>();
    rig.bus().attach(rig.unit().portPair().output, stamp);
    const auto start = std::chrono::steady_clock::now();
    const double first = rig.load();
    MainWindowRig::waitFor([&] { return stamp->seen.load(); }, 60000);
    const double scan = std::chrono::duration<double, std::milli>(stamp->at - start).count();
    rig.bus().detach(rig.unit().portPair().output, stamp);
    return {first, scan};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZekanorBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_scan"));

    const double idle = median({gapWhile({}, 400), gapWhile({}, 400), gapWhile({}, 400)});
    std::printf("Longest event-loop gap during a scan (median of %d), idle loop %.1f ms\n", RUNS,
                idle);
    double one = 0;
    for (int pairs : {1, 4, 16, 64}) {
        const ScanFigures f = scanGap(pairs);
        if (pairs == 1)
            one = f.gapMs;
        std::printf("  %2d pairs, %d units found  %7.1f ms   idle ratio %6.1f   vs 1 pair %5.2f\n",
                    pairs, f.units, f.gapMs, f.gapMs / idle, f.gapMs / one);
    }

    const double plain = plainFirstFrameMs();
    std::printf("Start-up, first frame; a plain window's first frame %.1f ms\n", plain);
    for (int pairs : {1, 16}) {
        const Startup s = startup(pairs);
        std::printf("  %2d pairs: first frame %7.1f ms (ratio %5.2f), start-up scan began at "
                    "%7.1f ms\n",
                    pairs, s.firstFrameMs, s.firstFrameMs / plain, s.scanStartMs);
    }
    return 0;
}
