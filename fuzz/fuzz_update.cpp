// The firmware update driven by a unit whose every answer comes from the
// fuzzer: each message the updater sends releases the next group of replies.
// After each turn of the event loop the invariants hold: no block reaches past
// the image, the state is one the dialog can show, and completion comes only
// after the block that ends the image was answered and the unit reported the
// new version.
#include "FuzzBackend.h"
#include "FuzzInput.h"

#include "devices/MidiDevice.h"
#include "firmware/BTEAKey.h"
#include "firmware/FirmwarePackager.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr uint8_t PRODUCT = 26;
constexpr uint8_t NEW_MAJOR = 1;
constexpr uint8_t NEW_MINOR = 2;
constexpr unsigned int IMAGE_SIZE = 1300; // three blocks, the last one short
constexpr int MAX_TURNS = 400;

FuzzUnit g_unit;
QString g_packageUrl;

uint32_t field28(const std::vector<uint8_t>& m, size_t at)
{
    const uint32_t raw = uint32_t(m[at]) | (uint32_t(m[at + 1]) << 8) |
                         (uint32_t(m[at + 2]) << 16) | (uint32_t(m[at + 3]) << 24);
    return QtRtMIDI::convert28To32Bit(raw);
}

bool isUpdateMessage(const std::vector<uint8_t>& m, uint8_t kind)
{
    return m.size() > 7 && m[0] == 0xF0 && m[5] == 0x20 && m[6] == kind;
}

// What the updater did, seen from the wire and its signals.
struct Watch {
    bool completed = false;
    int completions = 0;
    // Where the block sent last ends: a position request may move the
    // update forward (the unit has what lies before it), never past the end.
    uint32_t lastBlockEnd = 0;
    size_t checkedSends = 0;
    bool doneSent = false;

    void checkSends()
    {
        const auto& sent = g_unit.sent;
        for (; checkedSends < sent.size(); ++checkedSends) {
            const auto& m = sent[checkedSends];
            if (isUpdateMessage(m, 0x03))
                doneSent = true;
            if (!isUpdateMessage(m, 0x01))
                continue;
            if (m.size() < 24)
                std::abort();
            const uint32_t position = field28(m, 7);
            const uint32_t length = field28(m, 11);
            // No block reaches past the image, none is longer than a block.
            if (length == 0 || length > 512 || position + length > IMAGE_SIZE) {
                std::fprintf(stderr, "block at %u, %u bytes, of a %u-byte image\n", position,
                             length, IMAGE_SIZE);
                std::abort();
            }
            lastBlockEnd = position + length;
        }
    }
};

void makePackage()
{
    const QByteArray image = FirmwarePackager::syntheticImage(IMAGE_SIZE);
    const QByteArray package =
        FirmwarePackager::makePackage(image, PRODUCT, NEW_MAJOR, NEW_MINOR, BTEAKey);
    static QString path;
    path = QStringLiteral("/dev/shm/tessaro-fuzz-update-%1.zkf")
               .arg(QCoreApplication::applicationPid());
    // A run ends with exit(): the package would stay in memory-backed /dev/shm.
    std::atexit([] { QFile::remove(path); });
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size())
        std::abort();
    g_packageUrl = QUrl::fromLocalFile(path).toString();
}

void checkProgress(float progress)
{
    if (!(progress >= 0.0f && progress <= 1.0f) && progress != FirmwareUpdate::PROGRESS_COMPLETE)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QtRtMIDI::setBackendFactory([](const std::string&, const std::string&, unsigned int) {
        return std::make_unique<FuzzBackend>(g_unit, 1);
    });
    makePackage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input = FuzzInput::parse(data, size);
    // Mode: bit 0, the unit starts in its bootloader; the rest, the turn at
    // which the user cancels (none past MAX_TURNS).
    const bool inBootloader = input.mode & 1;
    const int cancelAt = (input.mode >> 1) * 4;

    QtRtMIDI link;
    g_unit.replies = std::move(input.groups);
    g_unit.sent.clear();
    link.scanPorts(nullptr, nullptr);
    if (!link.selectPort(0))
        std::abort();
    link.setCallbackMode(true);

    MidiDevice device(PRODUCT, 0);
    device.setMidiObj(&link);
    device.setDeviceIndex(0);
    if (inBootloader)
        device.setVersionByte(0x7F, 127);
    else
        device.setVersionByte(0x10, 0);

    FirmwareUpdate update;
    update.setMidiObj(&link);
    update.setMIDIDevice(&device);
    // The updater's own timers never run out: when nothing else is left to
    // do, the loop below makes its timeout happen at once (a fake clock).
    constexpr int HOUR = 3600 * 1000;
    update.setIntervals({HOUR, HOUR, HOUR, HOUR});
    if (!update.loadFile(g_packageUrl, PRODUCT))
        std::abort();

    Watch watch;
    QObject::connect(&update, &FirmwareUpdate::progressChanged, &checkProgress);
    QObject::connect(&update, &FirmwareUpdate::updateCompleted, [&] {
        ++watch.completions;
        watch.checkSends();
        // Completion only after the block that ends the image went out last,
        // update done too, and once the unit answered with the package's
        // version (its acceptance of the last block is what sent update done).
        if (watch.lastBlockEnd != IMAGE_SIZE || !watch.doneSent || device.versionIsBootloader() ||
            device.majorVersion() != NEW_MAJOR || device.minorVersion() != NEW_MINOR)
            std::abort();
        watch.completed = true;
    });

    // TESSARO_FUZZ_VERBOSE=1 prints what the updater said, to check a seed.
    if (qEnvironmentVariableIsSet("TESSARO_FUZZ_VERBOSE")) {
        QObject::connect(&update, &FirmwareUpdate::statusChanged, [](const QString& s) {
            std::fprintf(stderr, "status: %s\n", qPrintable(s));
        });
        QObject::connect(&update, &FirmwareUpdate::updateError, [](const QString& s) {
            std::fprintf(stderr, "error: %s\n", qPrintable(s));
        });
    }
    // An error stays on the dialog until the user presses Cancel, as one does.
    bool errorShown = false;
    QObject::connect(&update, &FirmwareUpdate::updateError, [&] { errorShown = true; });

    QEventLoop loop;
    update.startUpdate();
    for (int turn = 0; turn < MAX_TURNS; ++turn) {
        const int waiting = update.state();
        if (turn == cancelAt || (errorShown && (waiting == FirmwareUpdate::EnteringBootloader ||
                                                waiting == FirmwareUpdate::Sending)))
            update.cancelUpdate();
        if (!loop.processEvents()) {
            if (update.state() == FirmwareUpdate::Idle)
                break;
            QMetaObject::invokeMethod(&update, "timerDone", Qt::DirectConnection);
        }
        watch.checkSends();
        const int state = update.state();
        if (state < FirmwareUpdate::Idle || state > FirmwareUpdate::Finishing)
            std::abort();
    }
    if (watch.completions > 1)
        std::abort();
    update.cancelUpdate();
    QCoreApplication::processEvents();
    return 0;
}
