#pragma once

#include "midi/MidiBackend.h"

#include <deque>
#include <vector>

// The far end of every backend a run makes (the link's, and the side pairs
// a scan opens): the fuzzer's replies in order, and what the editor sent.
struct FuzzUnit {
    using Message = std::vector<unsigned char>;
    using Group = std::vector<Message>;

    std::deque<Group> replies;
    std::vector<Message> sent;

    bool repliesLeft() const { return !replies.empty(); }
};

// A MIDI service whose unit answers with the fuzzer's bytes: each message a
// backend sends releases the next group of replies into its input, where they
// wait for polling or go to the callback at once, as they would on the
// service's thread.
class FuzzBackend : public MidiBackend {
public:
    using Message = FuzzUnit::Message;
    using Group = FuzzUnit::Group;

    FuzzBackend(FuzzUnit& unit, unsigned int pairs) : m_unit(unit), m_pairs(pairs) {}

    // Hands the next group over without a request, as unsolicited output.
    void releaseNext();

    void ignoreTypes(bool, bool, bool) override {}
    unsigned int inputPortCount() override { return m_pairs; }
    std::string inputPortName(unsigned int port) override;
    bool isInputOpen() const override { return m_inputOpen; }
    void openInput(unsigned int port, const std::string& portName) override;
    void closeInput() override;
    void setCallback(Callback callback, void* userData) override;
    void cancelCallback() override;
    void getMessage(std::vector<unsigned char>* message) override;

    unsigned int outputPortCount() override { return m_pairs; }
    std::string outputPortName(unsigned int port) override;
    bool isOutputOpen() const override { return m_outputOpen; }
    void openOutput(unsigned int port, const std::string& portName) override;
    void closeOutput() override { m_outputOpen = false; }
    void sendMessage(const std::vector<unsigned char>& message) override;

private:
    void deliver(Message message);

    static constexpr unsigned int QUEUE_LIMIT = 99;
    FuzzUnit& m_unit;
    unsigned int m_pairs;
    bool m_inputOpen = false;
    bool m_outputOpen = false;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    std::deque<Message> m_queue;
};
