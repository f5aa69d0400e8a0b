/*
 * Bridges RtMidi's virtual ports and a simulated unit on a private bus. A message from the service
 * arrives in fromService(), is reported and sent through m_unitSide to the unit; whatever the unit
 * sends reaches fromUnit(), which reports it and passes it to m_out. The unit and bus live as long
 * as the object, while open() and close() make and remove only the connections. Both callbacks run
 * on other threads and use m_unitSide and m_out without a lock, so these must exist before
 * messages flow and outlive the callbacks.
 */
#include "simulator/MidiServiceUnit.h"

#include "simulator/SimulatedBootloader.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {
constexpr unsigned int QUEUE_LIMIT = 100;
// Longer messages are cut to this many bytes in reports only; forwarding uses the whole message.
constexpr size_t DESCRIBED_BYTES = 24;
}

MidiServiceUnit::MidiServiceUnit(Options options, Reporter reporter)
    : m_options(std::move(options)), m_reporter(std::move(reporter))
{
    const VirtualMidiBus::PortPair pair = m_bus.addPortPair(m_options.portName);
    m_unit = SimulatedUnit::plugIn(m_bus, pair, m_options.sysexID, m_options.displayName,
                                   m_options.version, m_options.productID);
    m_unit->setScript(m_options.script);
    m_unit->setFaults(m_options.faults);
    m_unit->setRestartDuration(std::chrono::milliseconds(m_options.restartMs));
}

MidiServiceUnit::~MidiServiceUnit()
{
    close();
}

bool MidiServiceUnit::open(RtMidi::Api api)
{
    // Opening again replaces the existing ports, and the unit keeps its state.
    close();
    if (openWith(api))
        return true;
    // RtMidi's default API may be one this machine lacks (ALSA without a sequencer).
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api candidate : apis) {
        // The dummy API is skipped because it would open without error yet carry no MIDI. When
        // every candidate fails, errorText() tells of the last one tried.
        if (candidate != api && candidate != RtMidi::RTMIDI_DUMMY && openWith(candidate))
            return true;
    }
    return false;
}

bool MidiServiceUnit::openWith(RtMidi::Api api)
{
    try {
        // In the order messages flow back: the output, the bus, then the input.
        auto out = std::make_unique<RtMidiOut>(api, m_options.clientName);
        out->openVirtualPort(m_options.portName);
        m_out = std::move(out);
        m_unitSide = m_bus.createBackend(QUEUE_LIMIT);
        // As an input of the library, it drops SysEx unless told otherwise.
        m_unitSide->ignoreTypes(false, true, true);
        // The bus has a single port pair, so index 0 is this unit's.
        m_unitSide->openInput(0, m_options.portName);
        m_unitSide->openOutput(0, m_options.portName);
        m_unitSide->setCallback(&MidiServiceUnit::fromUnit, this);
        auto in = std::make_unique<RtMidiIn>(api, m_options.clientName, QUEUE_LIMIT);
        in->ignoreTypes(false, true, true);
        // Set before the port opens, so that no early message ends up in RtMidi's queue instead of
        // the callback. By now m_unitSide and m_out are ready to carry it and its reply.
        in->setCallback(&MidiServiceUnit::fromService, this);
        in->openVirtualPort(m_options.portName);
        m_in = std::move(in);
        return true;
    } catch (const RtMidiError& error) {
        m_error = error.getMessage();
        // A failure halfway may leave the output or the bus side open; close() copes with any
        // subset, so the next API starts clean.
        close();
        return false;
    }
}

void MidiServiceUnit::close()
{
    // The service's thread goes first, then the bus's, then the output they feed.
    m_in.reset();
    if (m_unitSide) {
        m_unitSide->cancelCallback();
        m_bus.waitIdle();
        m_unitSide.reset();
    }
    if (m_out) {
        m_out->closePort();
        // RtMidi 5 on JACK frees the output's buffers before its client stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_out.reset();
    }
}

void MidiServiceUnit::fromService(double, std::vector<unsigned char>* message, void* self)
{
    // RtMidi passes back the pointer given to setCallback(), since a static function has no object
    // of its own.
    auto* that = static_cast<MidiServiceUnit*>(self);
    that->report(that->m_options.displayName + " received: " + describe(*message));
    try {
        // Errors are caught here and reported, as nothing above this callback on RtMidi's thread
        // could handle them.
        that->m_unitSide->sendMessage(*message);

    } catch (const RtMidiError& error) {
        that->report(that->m_options.displayName + ": " + error.getMessage());
    }
    if (isUpdateDone(*message))
        that->reportUpdateOutcome();
}

bool MidiServiceUnit::isUpdateDone(const std::vector<unsigned char>& message)
{
    // After the start byte come three manufacturer bytes and the unit's ID, which puts the command
    // at offset 5 and the subcommand at 6.
    return message.size() >= 8 && message[0] == 0xF0 && message[5] == 0x20 && message[6] == 0x03;
}

// The bootloader answers update done with nothing, so what became of the
// image is told here, once the unit has taken the message.
void MidiServiceUnit::reportUpdateOutcome()
{
    m_bus.waitIdle();
    const std::string& name = m_options.displayName;
    switch (m_unit->bootloader().outcome()) {
    case SimulatedBootloader::Outcome::Installed: {
        const SimulatedUnit::Version v = m_unit->version();
        report(name + ": firmware installed, restarting with " + std::to_string(v.major) + "." +
               std::to_string(v.minor) + "." + std::to_string(v.point));
        break;
    }
    case SimulatedBootloader::Outcome::Rejected:
        report(name + ": firmware image refused, staying in the bootloader");
        break;
    case SimulatedBootloader::Outcome::None:
    case SimulatedBootloader::Outcome::Cancelled:
        // Nothing was decided about an image, for example when the unit's faults make it drop the
        // update done message, so nothing is reported.
        break;
    }
}

void MidiServiceUnit::fromUnit(double, std::vector<unsigned char>* message, void* self)
{
    auto* that = static_cast<MidiServiceUnit*>(self);
    const std::vector<unsigned char>& m = *message;
    // Printed text starts at offset 7 and runs to the closing 0xF7. Payload bytes 48 69 0A are
    // reported as "Hi", with the final line break removed; the message forwarded below stays
    // unaltered.
    if (m.size() >= 8 && m[5] == 0x1F) {
        std::string text;
        for (size_t i = 7; i < m.size() && m[i] != 0xF7; ++i)
            text += static_cast<char>(m[i]);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        that->report(that->m_options.displayName + " prints: " + text);
    } else {
        that->report(that->m_options.displayName + " answers: " + describe(m));
    }
    try {
        that->m_out->sendMessage(message);
    } catch (const RtMidiError& error) {
        that->report(that->m_options.displayName + ": " + error.getMessage());
    }
}

void MidiServiceUnit::report(const std::string& line) const
{
    if (m_reporter)
        m_reporter(line);
}

std::string MidiServiceUnit::describe(const std::vector<unsigned char>& message)
{
    std::string text;
    // Room for two digits, a space and the terminator.
    char hex[4];
    for (size_t i = 0; i < message.size() && i < DESCRIBED_BYTES; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", message[i]);
        text += hex;
    }
    // F0 F7 becomes "F0 F7", its last space removed. A message of 24 bytes is shown whole, while
    // one of 25 shows 24 and then "... (25 bytes)".
    if (message.size() > DESCRIBED_BYTES)
        text += "... (" + std::to_string(message.size()) + " bytes)";
    else if (!text.empty())
        text.pop_back();
    return text;
}
