#pragma once

#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"

#include <RtMidi.h>

#include <functional>
#include <memory>
#include <string>

// One simulated unit presented on the system's MIDI service through RtMidi:
// a virtual input and output port of one name, so that any MIDI program, the
// editor included, can talk to it from another process. Messages from the
// service go to the unit through a virtual bus of its own, and the unit's
// replies go back out.
class MidiServiceUnit {
public:
    struct Options {
        std::string clientName = "Tessaro Sim";
        std::string portName = "MIDI";
        std::string displayName = "Tessaro Sim";
        uint8_t sysexID = 1;
        uint8_t productID = SimulatedUnit::TESSARO_PRODUCT_ID;
        SimulatedUnit::Version version{1, 1, 1};
        std::string script;
        SimulatedUnit::Faults faults;
        int restartMs = 300;
    };

    // Called on the service's and the bus's threads: what the unit received
    // (as hex) and what its script printed.
    using Reporter = std::function<void(const std::string& line)>;

    explicit MidiServiceUnit(Options options, Reporter reporter = {});
    ~MidiServiceUnit();
    MidiServiceUnit(const MidiServiceUnit&) = delete;
    MidiServiceUnit& operator=(const MidiServiceUnit&) = delete;

    // Opens the ports; false with the library's text in errorText().
    bool open(RtMidi::Api api = RtMidi::UNSPECIFIED);
    void close();
    std::string errorText() const { return m_error; }
    SimulatedUnit& unit() { return *m_unit; }

    static std::string describe(const std::vector<unsigned char>& message);

private:
    static void fromService(double timeStamp, std::vector<unsigned char>* message, void* self);
    static void fromUnit(double timeStamp, std::vector<unsigned char>* message, void* self);
    static bool isUpdateDone(const std::vector<unsigned char>& message);
    void reportUpdateOutcome();
    bool openWith(RtMidi::Api api);
    void report(const std::string& line) const;

    Options m_options;
    Reporter m_reporter;
    std::string m_error;
    VirtualMidiBus m_bus;
    std::shared_ptr<SimulatedUnit> m_unit;
    std::unique_ptr<MidiBackend> m_unitSide;
    std::unique_ptr<RtMidiOut> m_out;
    std::unique_ptr<RtMidiIn> m_in;
};
