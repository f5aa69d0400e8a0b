#pragma once

#include <RtMidi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The MIDI service as the device link uses it: one input and one output with
// RtMidi's semantics. Failures are thrown as RtMidiError; the input callback
// runs on the service's own thread; in polling mode the input queue holds at
// most (queue limit - 1) messages and drops later ones.
class MidiBackend {
public:
    using Callback = RtMidiIn::RtMidiCallback;

    virtual ~MidiBackend() = default;

    // The service's own error text from start-up: set when the preferred API
    // could not be created, also when a fallback then came up, and when none
    // did (no ports, every operation fails). Empty when start-up went cleanly.
    virtual std::string startupError() const { return {}; }

    virtual void ignoreTypes(bool sysex, bool timing, bool activeSensing) = 0;

    virtual unsigned int inputPortCount() = 0;
    virtual std::string inputPortName(unsigned int port) = 0;
    virtual bool isInputOpen() const = 0;
    virtual void openInput(unsigned int port, const std::string& portName) = 0;
    virtual void closeInput() = 0;
    virtual void setCallback(Callback callback, void* userData) = 0;
    virtual void cancelCallback() = 0;
    // Never blocks; empties `message` first and leaves it empty when nothing waits.
    virtual void getMessage(std::vector<unsigned char>* message) = 0;

    virtual unsigned int outputPortCount() = 0;
    virtual std::string outputPortName(unsigned int port) = 0;
    virtual bool isOutputOpen() const = 0;
    virtual void openOutput(unsigned int port, const std::string& portName) = 0;
    virtual void closeOutput() = 0;
    virtual void sendMessage(const std::vector<unsigned char>& message) = 0;
};

// Makes the backend of a new device link: input client name, output client
// name, input queue limit.
using MidiBackendFactory = std::function<std::unique_ptr<MidiBackend>(
    const std::string& inputClient, const std::string& outputClient, unsigned int queueLimit)>;
