#pragma once

#include "midi/MidiBackend.h"

#include <chrono>
#include <deque>
#include <mutex>

// The system's MIDI service through RtMidi. Never throws on construction: when
// the default API cannot be created, the other compiled APIs are tried in turn.
//
// RtMidi's own cancelCallback is not safe while messages arrive (RtMidi 5
// clears the callback before the flag that guards it, so its thread can call
// a null function). One callback of ours is therefore installed for the
// input's whole life; it routes each message, under a lock, to the callback
// set here or to a queue of our own with the library's limit, and RtMidi's
// cancelCallback and getMessage are never called.
class RtMidiBackend : public MidiBackend {
public:
    RtMidiBackend(const std::string& inputClient, const std::string& outputClient,
                  unsigned int queueLimit, RtMidi::Api api = RtMidi::UNSPECIFIED);
    ~RtMidiBackend() override;

    std::string startupError() const override { return m_startupError; }
    RtMidi::Api currentApi() const;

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
    using Clock = std::chrono::steady_clock;

    static void receive(double timeStamp, std::vector<unsigned char>* message, void* userData);
    void route(double timeStamp, std::vector<unsigned char>* message);
    void setReceiving(bool on);
    std::string shownName(std::string name) const;
    void waitForOutputConnection();
    void settleClosedOutput();
    bool tryApi(RtMidi::Api api, const std::string& inputClient, const std::string& outputClient,
                unsigned int queueLimit);
    void requireService() const;

    std::string m_startupError;
    unsigned int m_queueLimit = 0;

    // Shared with RtMidi's thread; everything below is guarded by m_lock.
    std::mutex m_lock;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    bool m_receiving = false;
    std::deque<std::vector<unsigned char>> m_queue;

    // Main thread only.
    bool m_outputUnconnected = false;
    Clock::time_point m_outputOpened;
    Clock::time_point m_outputClosed;

    // Declared last, so that they go first: their threads call back into the members above.
    std::unique_ptr<RtMidiIn> m_in;
    std::unique_ptr<RtMidiOut> m_out;
};
