#pragma once

#include "midi/MidiBackend.h"

#include <deque>

class VirtualMidiBus;

// One device link's input and output on the virtual bus, with RtMidi's
// semantics: port numbers in list order, RtMidiError on failure, callback on
// the bus's thread, a bounded queue in polling mode.
class VirtualMidiBackend : public MidiBackend {
public:
    VirtualMidiBackend(VirtualMidiBus& bus, unsigned int queueLimit);
    ~VirtualMidiBackend() override;

    void ignoreTypes(bool sysex, bool timing, bool activeSensing) override;

    unsigned int inputPortCount() override;
    std::string inputPortName(unsigned int port) override;
    bool isInputOpen() const override;
    void openInput(unsigned int port, const std::string& portName) override;
    void closeInput() override;
    void setCallback(Callback callback, void* userData) override;
    void cancelCallback() override;
    void getMessage(std::vector<unsigned char>* message) override;

    unsigned int outputPortCount() override;
    std::string outputPortName(unsigned int port) override;
    bool isOutputOpen() const override;
    void openOutput(unsigned int port, const std::string& portName) override;
    void closeOutput() override;
    void sendMessage(const std::vector<unsigned char>& message) override;

private:
    friend class VirtualMidiBus;

    bool accepts(const std::vector<unsigned char>& message) const;

    VirtualMidiBus& m_bus;
    const unsigned int m_queueLimit;
    // A connection whose port was unplugged: open, but it reaches nothing.
    static constexpr unsigned int DEAD_PORT = ~0u;

    // Guarded by the bus's mutex.
    unsigned int m_inputPort = 0; // 0: not open
    unsigned int m_outputPort = 0;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    std::deque<std::vector<unsigned char>> m_queue;
    bool m_ignoreSysex = true;
    bool m_ignoreTiming = true;
    bool m_ignoreSensing = true;
};
