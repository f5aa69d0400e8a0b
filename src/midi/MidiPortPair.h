#pragma once

#include "midi/MidiBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One input and one output port of the MIDI service opened beside the device
// link's own pair, in polling mode, so that several pairs can be asked at once.
class MidiPortPair
{
public:
    explicit MidiPortPair(std::unique_ptr<MidiBackend> backend);
    ~MidiPortPair();
    MidiPortPair(const MidiPortPair&) = delete;
    MidiPortPair& operator=(const MidiPortPair&) = delete;

    // Opens the two ports; false with the service's text in `error` when
    // either cannot be opened (both are closed then).
    bool open(unsigned int inputPort, unsigned int outputPort, const std::string& portName,
              std::string& error);
    void close();
    // As the link's sendMessage, receiveMessage and flushInput on this pair.
    bool send(const std::vector<uint8_t>& message, std::string& error);
    bool receive(std::vector<uint8_t>& message, std::string& error);
    void flush(std::string& error);

    // Closes the ports and gives the backend back, for reuse.
    std::unique_ptr<MidiBackend> release();

private:
    std::unique_ptr<MidiBackend> m_backend;
};
