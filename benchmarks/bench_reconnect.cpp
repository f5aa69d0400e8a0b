// How soon the editor notices a unit being unplugged and plugged back in,
// with the watcher at its own interval, against the time of the scan that
// reconnecting needs anyway; and what one look at the port list costs. First
// on the in-process bus, then (where the build has the JACK test servers)
// over a JACK server with the unit program in a process of its own.

#include "devices/ConnectedDeviceListModel.h"
#include "devices/UnitWatcher.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"

#ifdef TESSARO_UNIT
#include "midi/RtMidiBackend.h"
#include "midi/support/JackServer.h"

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

constexpr int RUNS = 8;
constexpr int LOOKS = 1000;
constexpr int WAIT_MS = 20000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures {
    std::vector<double> goneMs, backMs, scanMs;
    double lookMs = 0;
};

// `unplug` and `plugIn` return once the unit's ports have left or are there
// again; the time runs from that moment to the watcher's signal.
bool measure(ConnectedDeviceListModel& list, const std::function<void()>& unplug,
             const std::function<bool()>& plugIn, Figures& figures)
{
    FirmwareUpdate updater;
    UnitWatcher watcher;
    watcher.setDeviceList(&list);
    watcher.setFirmwareUpdate(&updater);
    list.scanForDevice();
    if (!list.deviceConnected())
        return std::fprintf(stderr, "no unit found\n"), false;
    watcher.start();

    QSignalSpy gone(&watcher, &UnitWatcher::unitDisconnected);
    QSignalSpy back(&watcher, &UnitWatcher::unitConnected);
    for (int run = 0; run < RUNS; ++run) {
        unplug();
        QElapsedTimer timer;
        timer.start();
        if (!gone.wait(WAIT_MS))
            return std::fprintf(stderr, "the unit's loss was not noticed\n"), false;
        figures.goneMs.push_back(msSince(timer));

        if (!plugIn())
            return std::fprintf(stderr, "the unit did not come back\n"), false;
        timer.restart();
        if (!back.wait(WAIT_MS))
            return std::fprintf(stderr, "the unit was not reconnected\n"), false;
        figures.backMs.push_back(msSince(timer));

        // The reference: one scan of the same ports, measured in the same run.
        watcher.stop();
        timer.restart();
        list.scanForDevice();
        figures.scanMs.push_back(msSince(timer));
        watcher.start();
    }
    watcher.stop();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < LOOKS; ++i)
        watcher.check();
    figures.lookMs = msSince(timer) / LOOKS;
    return true;
}

void print(const char* where, const Figures& figures)
{
    const double scan = median(figures.scanMs);
    std::printf("%s: watcher interval %d ms, %d runs, medians:\n", where,
                UnitWatcher::DEFAULT_INTERVAL_MS, RUNS);
    std::printf("  %-34s %8.1f ms\n", "scan alone (reference)", scan);
    std::printf("  %-34s %8.1f ms  = %5.2f x scan\n", "unplugged -> not connected",
                median(figures.goneMs), median(figures.goneMs) / scan);
    std::printf("  %-34s %8.1f ms  = %5.2f x scan\n", "plugged back -> connected",
                median(figures.backMs), median(figures.backMs) / scan);
    std::printf("  %-34s %8.3f ms  = %5.4f x scan\n", "one look at the port list",
                figures.lookMs, figures.lookMs / scan);
}

bool onTheBus()
{
    SimulatedSetup setup;
    // A unit among a few other ports, as on a desk with a keyboard plugged in.
    setup.addPair("Keyboard");
    setup.addPair("Synth");
    auto unit = setup.addUnitOnOwnPair("Tessaro MIDI 1", 5, "Bench");
    auto link = std::make_unique<QtRtMIDI>();
    ConnectedDeviceListModel list;
    list.setMidiObj(link.get());
    Figures figures;
    const bool done = measure(
        list, [&] { setup.unplug(unit->portPair()); },
        [&] {
            setup.plugBackIn(unit->portPair());
            return true;
        },
        figures);
    list.setMidiObj(nullptr);
    if (done)
        print("in-process bus, 4 port pairs", figures);
    return done;
}

#ifdef TESSARO_UNIT
// The unit program stopped (SIGTERM) and started again; the clock starts
// once it has closed its ports, and again once it says its ports are open.
bool overJack()
{
    JackServer server;
    if (!server.start(128))
        return std::fprintf(stderr, "%s\n", qPrintable(server.errorText())), false;
    QtRtMIDI::setBackendFactory([](const std::string& in, const std::string& out,
                                   unsigned int limit) -> std::unique_ptr<MidiBackend> {
        return std::make_unique<RtMidiBackend>(in, out, limit, RtMidi::UNIX_JACK);
    });
    QProcess unit;
    unit.setProcessEnvironment(server.environment());
    unit.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    const auto start = [&] {
        // JACK names a client's socket machine-wide.
        unit.start(QStringLiteral(TESSARO_UNIT),
                   {QStringLiteral("--name"), QStringLiteral("Bench"), QStringLiteral("--client"),
                    QStringLiteral("Bench (%1)").arg(server.name())});
        QByteArray output;
        return unit.waitForStarted() && QTest::qWaitFor(
                                            [&] {
                                                output += unit.readAllStandardOutput();
                                                return output.contains("Ready.");
                                            },
                                            WAIT_MS);
    };
    const auto stop = [&] {
        unit.terminate();
        unit.waitForFinished(WAIT_MS);
    };
    bool done = start();
    if (done) {
        auto link = std::make_unique<QtRtMIDI>();
        ConnectedDeviceListModel list;
        list.setMidiObj(link.get());
        Figures figures;
        done = measure(list, stop, start, figures);
        list.setMidiObj(nullptr);
        if (done)
            print("JACK, tessaro-unit in its own process", figures);
    }
    stop();
    QtRtMIDI::setBackendFactory({});
    return done;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Benchmarks"));
    QSettings().clear();

    if (!onTheBus())
        return 1;
#ifdef TESSARO_UNIT
    if (!overJack())
        return 1;
#endif
    return 0;
}
