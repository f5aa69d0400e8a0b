// Time from sendScript of the largest script (7153 bytes, one 8192-byte
// message) to the simulated unit holding it, and the time the editor itself
// spends in sendScript and in reading that script back.

#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedSetup.h"
#include "transfer/SettingsTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// Each of the three reports is made from this many samples, one per pass of the loop in main().
constexpr int RUNS = 20;
constexpr int SCRIPT_SIZE = 7153;

// Takes the list by value, so sorting leaves the caller's samples in run order. The list must not
// be empty, since front() and back() are read. With an even count the median is the upper of the
// two middle values: for 20 runs, index 10, the eleventh smallest.
void report(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-40s min %8.3f  median %8.3f  max %8.3f ms\n", what, values.front(),
                values[values.size() / 2], values.back());
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimulatedSetup setup;
    auto unit = setup.addUnitOnOwnPair("Tessaro", 5, "Tessaro");
    auto link = std::make_unique<QtRtMIDI>();
    link->scanPorts(nullptr, nullptr);
    link->selectPort(0);
    link->setSysexID(5);
    link->setCallbackMode(true);
    SettingsTransfer transfer;
    transfer.setMidiObj(link.get());

    QString script;
    // Lines of 63 letters and a newline: i = 62 gives 'k' (62 % 26 = 10), 63 the newline, 64 'm'.
    // All characters are ASCII, so the length in characters is also the length in bytes.
    for (int i = 0; i < SCRIPT_SIZE; ++i)
        script += QChar(i % 64 == 63 ? '\n' : 'a' + i % 26);

    std::vector<double> untilStored, inSend, readBack;
    for (int run = 0; run < RUNS; ++run) {
        // Read before sending: if the unit stored the script before a later reading, the loop
        // below would wait for a change that had already happened.
        const unsigned int before = unit->scriptsStored();
        QElapsedTimer timer;
        timer.start();
        if (!transfer.sendScript(script)) {
            std::fprintf(stderr, "sendScript failed\n");
            return 1;
        }
        inSend.push_back(msSince(timer));
        // Yields rather than sleeps, so that no sleep interval is added to the measured time.
        while (unit->scriptsStored() == before)
            QThread::yieldCurrentThread();
        untilStored.push_back(msSince(timer));
        // Stands between the two measurements, so the time spent here counts in neither.
        setup.bus().waitIdle();

        timer.restart();
        const QVariant got = transfer.receiveScript();
        readBack.push_back(msSince(timer));
        // A variant without a value converts to an empty string, so a failed read also ends here,
        // with 0 characters.
        if (got.toString().size() != SCRIPT_SIZE) {
            std::fprintf(stderr, "read back %lld characters\n", qlonglong(got.toString().size()));
            return 1;
        }
    }
    std::printf("Script of %d bytes (%d runs)\n", SCRIPT_SIZE, RUNS);
    report("sendScript until the unit has it", untilStored);
    report("sendScript call itself", inSend);
    report("receiveScript of it", readBack);
    link.reset();
    return 0;
}
