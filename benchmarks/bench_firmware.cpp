// Streams the built-in firmware package to a simulated unit that answers at
// once, and measures what the editor itself spends on it. The target is well
// under 0.1 s for the whole image, so that the link and the unit set the pace.

#include "devices/MidiDevice.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedBootloader.h"
#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int RUNS = 5;
constexpr uint8_t SYSEX_ID = 1;

// The editor's share: building and sending every block of the image, the
// unit's work and the bus's hops left out.
double editorCostMs(QtRtMIDI& link, FirmwareUpdate& updater)
{
    const unsigned int size = updater.header().dataSize;
    auto* image = const_cast<uint8_t*>(updater.image());
    QElapsedTimer timer;
    timer.start();
    for (unsigned int position = 0; position < size; position += 512)
        link.sendUpdateData(position, std::min(512u, size - position), image + position);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The whole update, from start to "Update complete", through the bus.
double streamMs(VirtualMidiBus& bus, FirmwareUpdate& updater)
{
    QEventLoop loop;
    QObject::connect(&updater, &FirmwareUpdate::updateCompleted, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    bus.clearSentMessages();
    updater.init();
    QElapsedTimer timer;
    timer.start();
    updater.startUpdate();
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VirtualMidiBus bus;
    QtRtMIDI::setBackendFactory(bus.factory());
    const auto pair = bus.addPortPair("Tessaro");
    auto unit = SimulatedUnit::plugIn(bus, pair, SYSEX_ID, "Tessaro");
    unit->setInBootloader(true);
    // Back in the bootloader at once for the next run.
    unit->bootloader().setRestartTime(std::chrono::milliseconds(0));

    QtRtMIDI link;
    link.scanPorts(nullptr, nullptr);
    link.selectPort(0);
    link.setSysexID(SYSEX_ID);
    link.setCallbackMode(true);
    MidiDevice device(26, SYSEX_ID);
    device.setMidiObj(&link);
    device.setMajorVersion(7);
    device.setMinorVersion(15);
    device.setPointVersion(127);

    FirmwareUpdate updater;
    // Completion waits for the re-read of the restarted unit; the product's
    // fixed pause before it is no part of the streaming measured here.
    FirmwareUpdate::Intervals intervals;
    intervals.finishWaitMs = 0;
    updater.setIntervals(intervals);
    updater.setMidiObj(&link);
    updater.setMIDIDevice(&device);
    if (!updater.deviceNeedsUpdate()) {
        std::fprintf(stderr, "the built-in package did not load\n");
        return 1;
    }
    const unsigned int blocks = (updater.header().dataSize + 511) / 512;

    std::vector<double> whole;
    std::vector<double> own;
    for (int run = 0; run < RUNS; ++run) {
        unit->setInBootloader(true);
        // The re-read found the new firmware; the unit is back in its bootloader.
        device.setMajorVersion(7);
        device.setMinorVersion(15);
        device.setPointVersion(127);
        whole.push_back(streamMs(bus, updater));
        std::printf("run %d: %.2f ms\n", run + 1, whole.back());
        bus.waitIdle();
        if (unit->bootloader().outcome() != SimulatedBootloader::Outcome::Installed) {
            std::fprintf(stderr, "run %d: the unit did not install the image\n", run + 1);
            return 1;
        }
    }
    // Blocks sent with nobody answering; the unit is told to ignore them.
    unit->setInBootloader(false);
    for (int run = 0; run < RUNS; ++run)
        own.push_back(editorCostMs(link, updater));
    bus.waitIdle();

    const double ownMs = median(own);
    std::printf("firmware image: %u bytes, %u blocks\n", updater.header().dataSize, blocks);
    std::printf("editor's own cost (build and send every block): %.2f ms, %.1f us per block\n",
                ownMs, ownMs * 1000.0 / blocks);
    std::printf("whole update through the bus, unit answering at once: %.2f ms (median of %d)\n",
                median(whole), RUNS);
    std::printf("target for the editor's cost: < 100 ms: %s\n", ownMs < 100.0 ? "met" : "MISSED");
    QtRtMIDI::setBackendFactory({});
    return ownMs < 100.0 ? 0 : 2;
}
