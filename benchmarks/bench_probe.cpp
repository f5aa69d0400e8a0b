// How long one probe of a port pair holds the main thread during a scan. The
// probe polls 20 times with 10 ms sleeps, about 200 ms; the target is under
// 230 ms per pair, whether a unit answers on it or not.

#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

constexpr int RUNS = 5;

struct Stats {
    double min, median, max;
};

Stats measure(const std::function<void()>& run, double divisor)
{
    std::vector<double> values;
    for (int i = 0; i < RUNS; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        values.push_back(double(timer.nsecsElapsed()) / 1e6 / divisor);
    }
    std::sort(values.begin(), values.end());
    return Stats{values.front(), values[values.size() / 2], values.back()};
}

void report(const char* what, const Stats& s)
{
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms%s\n", what, s.min, s.median, s.max,
                s.max < 230.0 ? "" : "   (over the 230 ms target)");
}

// A scan over `pairs` pairs, `units` of them with a unit; per pair.
Stats scanPerPair(int pairs, int units)
{
    SimulatedSetup setup;
    for (int p = 0; p < pairs; ++p) {
        const auto pair = setup.addPair("Pair " + std::to_string(p));
        if (p < units)
            setup.addUnit(pair, uint8_t(p + 1), "Unit " + std::to_string(p));
    }
    auto link = std::make_unique<QtRtMIDI>();
    ConnectedDeviceListModel list;
    list.setMidiObj(link.get());
    const Stats s = measure([&] { list.scanForDevice(); }, pairs);
    list.setMidiObj(nullptr);
    return s;
}

// updateVersion finding its unit on the third pair; per pair probed.
Stats updateVersionPerPair()
{
    SimulatedSetup setup;
    setup.addPair("Empty 1");
    setup.addPair("Empty 2");
    setup.addUnitOnOwnPair("Tessaro", 5, "Tessaro");
    QtRtMIDI link;
    MidiDevice device(SimulatedUnit::TESSARO_PRODUCT_ID, 5);
    device.setMidiObj(&link);
    return measure([&] { device.updateVersion(); }, 3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZekanorBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_probe"));

    std::printf("Main thread held per port pair (%d runs each)\n", RUNS);
    report("scan, 1 pair, unit answering", scanPerPair(1, 1));
    report("scan, 1 pair, nobody answering", scanPerPair(1, 0));
    report("scan, 4 pairs, 2 units", scanPerPair(4, 2));
    report("updateVersion, unit on the third pair", updateVersionPerPair());
    return 0;
}
