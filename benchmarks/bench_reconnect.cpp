// How soon the editor notices a unit being unplugged and plugged back in,
// with the watcher at its own interval, against the time of the scan that
// reconnecting needs anyway; and what one look at the port list costs.

#include "devices/ConnectedDeviceListModel.h"
#include "devices/UnitWatcher.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int RUNS = 8;
constexpr int LOOKS = 1000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Benchmarks"));
    QSettings().clear();

    SimulatedSetup setup;
    // A unit among a few other ports, as on a desk with a keyboard plugged in.
    setup.addPair("Keyboard");
    setup.addPair("Synth");
    auto unit = setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Bench");
    auto link = std::make_unique<QtRtMIDI>();
    ConnectedDeviceListModel list;
    list.setMidiObj(link.get());
    FirmwareUpdate updater;
    UnitWatcher watcher;
    watcher.setDeviceList(&list);
    watcher.setFirmwareUpdate(&updater);
    list.scanForDevice();
    watcher.start();

    QSignalSpy gone(&watcher, &UnitWatcher::unitDisconnected);
    QSignalSpy back(&watcher, &UnitWatcher::unitConnected);
    std::vector<double> goneMs, backMs, scanMs;
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer timer;
        timer.start();
        setup.unplug(unit->portPair());
        if (!gone.wait(10000))
            return std::fprintf(stderr, "the unit's loss was not noticed\n"), 1;
        goneMs.push_back(msSince(timer));

        timer.restart();
        setup.plugBackIn(unit->portPair());
        if (!back.wait(10000))
            return std::fprintf(stderr, "the unit was not reconnected\n"), 1;
        backMs.push_back(msSince(timer));

        // The reference: one scan of the same ports, measured in the same run.
        watcher.stop();
        timer.restart();
        list.scanForDevice();
        scanMs.push_back(msSince(timer));
        watcher.start();
    }
    watcher.stop();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < LOOKS; ++i)
        watcher.check();
    const double lookMs = msSince(timer) / LOOKS;

    const double scan = median(scanMs);
    std::printf("watcher interval %d ms, %d runs, 4 port pairs, medians:\n", watcher.interval(),
                RUNS);
    std::printf("  %-34s %8.1f ms\n", "scan alone (reference)", scan);
    std::printf("  %-34s %8.1f ms  = %5.2f x scan\n", "unplugged -> not connected",
                median(goneMs), median(goneMs) / scan);
    std::printf("  %-34s %8.1f ms  = %5.2f x scan\n", "plugged back -> connected", median(backMs),
                median(backMs) / scan);
    std::printf("  %-34s %8.3f ms  = %5.4f x scan\n", "one look at the port list", lookMs,
                lookMs / scan);
    list.setMidiObj(nullptr);
    return 0;
}
