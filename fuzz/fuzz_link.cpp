// Every message the device link accepts from a unit, fed through the backend
// seam in each receive mode: the callback (text, program changes, data
// messages), the globals and script replies, and the device scan.
#include "FuzzBackend.h"
#include "FuzzInput.h"

#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "midi/QtRtMIDI.h"
#include "transfer/CppInterface.h"
#include "transfer/SettingsTransfer.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdlib>
#include <memory>

namespace
{

// Shared by the backends the factory makes; its replies and its record of sent messages are
// replaced for each input.
FuzzUnit g_unit;
// The backend of the link made last: the one unsolicited output goes to.
FuzzBackend* g_backend = nullptr;

// Callback mode is switched on before the first release, so the replies meet the callback path.
// The handlers add up sizes just to touch what they are given.
void useCallback(QtRtMIDI& link, FuzzBackend& backend)
{
    size_t seen = 0;
    QObject::connect(&link, &QtRtMIDI::textMessageReceived,
                     [&](const QString& text) { seen += static_cast<size_t>(text.size()); });
    QObject::connect(&link, &QtRtMIDI::midiMessageReceived,
                     [&](std::vector<uint8_t> message) { seen += message.size(); });
    link.setCallbackMode(true);
    while (g_unit.repliesLeft())
        backend.releaseNext();
}

// A failed read is a normal outcome for arbitrary replies. After a successful one the SysEx ID
// must still fit in a byte, 0 to 255, whatever the record held.
void readGlobals(QtRtMIDI& link)
{
    SettingsTransfer transfer;
    transfer.setMidiObj(&link);
    CppInterface globals;
    globals.setSettingsTransfer(&transfer);
    if (globals.readGlobals()) {
        (void)globals.displayName();
        if (globals.sysexId() < 0 || globals.sysexId() > 255)
            std::abort();
    }
}

// An invalid variant means no script was read and is accepted. A script that was read cannot have
// more characters than the receive buffer has bytes.
void readScript(QtRtMIDI& link)
{
    const QVariant script = link.getScript();
    if (script.isValid() && script.toString().size() > int(QtRtMIDI::SYSEX_BUFFER_SIZE))
        std::abort();
}

// Reads each role of each row found, so that names and versions taken from arbitrary replies also
// pass through data().
void scan(QtRtMIDI& link)
{
    ConnectedDeviceListModel devices;
    devices.setMidiObj(&link);
    devices.scanForDevice();
    const QList<int> roles = devices.roleNames().keys();
    for (int row = 0; row < devices.rowCount(); ++row) {
        const QModelIndex index = devices.index(row);
        for (int role : roles)
            (void)devices.data(index, role);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, so that the application object outlives this function and serves the runs that
    // follow.
    static QCoreApplication app(*argc, *argv);
    // Drops Qt's log output, which malformed replies could otherwise produce on every run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Connecting remembers the unit; keep that away from the user's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("tessaro-fuzz"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("/dev/shm/tessaro-fuzz-settings"));
    // The link gets ownership of the backend, while g_backend keeps a plain pointer to it that is
    // valid only as long as that backend lives.
    QtRtMIDI::setBackendFactory([](const std::string&, const std::string&, unsigned int) {
        auto backend = std::make_unique<FuzzBackend>(g_unit, 2);
        g_backend = backend.get();
        return backend;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input = FuzzInput::parse(data, size);
    QtRtMIDI link;
    // Taken straight after the link is constructed, because the factory moves g_backend on
    // whenever it makes another backend.
    FuzzBackend& linkBackend = *g_backend;
    g_unit.replies = std::move(input.groups);
    g_unit.sent.clear();
    link.scanPorts(nullptr, nullptr);
    // The scan is run without a port chosen beforehand; the other three modes need one. The
    // remainder makes every mode byte usable: 6 % 4 = 2 reads a script.
    if (input.mode % 4 != 3 && !link.selectPort(0))
        std::abort();
    switch (input.mode % 4) {
    case 0:
        useCallback(link, linkBackend);
        break;
    case 1:
        readGlobals(link);
        break;
    case 2:
        readScript(link);
        break;
    default:
        scan(link);
        break;
    }
    return 0;
}
