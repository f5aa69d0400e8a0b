#pragma once

#include "midi/MidiBackend.h"

#include <deque>
#include <vector>

// A MIDI service whose unit answers with the fuzzer's bytes: each message the
// link sends releases the next group of replies into the input, where they
// wait for polling or go to the callback at once, as they would on the
// service's thread.
class FuzzBackend : public MidiBackend
{
public:
    using Message = std::vector<unsigned char>;
    using Group = std::vector<Message>;

    explicit FuzzBackend(unsigned int pairs = 1) : m_pairs(pairs) {}

    void setReplies(std::deque<Group> replies) { m_replies = std::move(replies); }
    bool repliesLeft() const { return !m_replies.empty(); }
    // Hands the next group over without a request, as unsolicited output.
    void releaseNext();
    const std::vector<Message>& sent() const { return m_sent; }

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
    unsigned int m_pairs;
    bool m_inputOpen = false;
    bool m_outputOpen = false;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    std::deque<Group> m_replies;
    std::deque<Message> m_queue;
    std::vector<Message> m_sent;
};
