#pragma once

#include "midi/MidiBackend.h"

// The system's MIDI service through RtMidi. Never throws on construction: when
// the default API cannot be created, the other compiled APIs are tried in turn.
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
    bool tryApi(RtMidi::Api api, const std::string& inputClient, const std::string& outputClient,
                unsigned int queueLimit);
    void requireService() const;

    std::unique_ptr<RtMidiIn> m_in;
    std::unique_ptr<RtMidiOut> m_out;
    std::string m_startupError;
};
