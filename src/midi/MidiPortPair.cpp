/*
 * Owns one backend and opens one input and one output on it, turning the RtMidiError exceptions of
 * open, send and receive into a false return with the text in `error`. Input is polled, since no
 * callback is set here. Once release has handed the backend back, m_backend is null; the null
 * checks turn later calls, the destructor's close included, into no-ops that report false where
 * they return a value.
 */
#include "midi/MidiPortPair.h"

MidiPortPair::MidiPortPair(std::unique_ptr<MidiBackend> backend) : m_backend(std::move(backend))
{
}

MidiPortPair::~MidiPortPair()
{
    close();
}

bool MidiPortPair::open(unsigned int inputPort, unsigned int outputPort,
                        const std::string& portName, std::string& error)
{
    if (!m_backend)
        return false;
    try {
        m_backend->openInput(inputPort, portName);
        m_backend->openOutput(outputPort, portName);
    } catch (const RtMidiError& e) {
        // Taken before close runs, and close reports nothing itself, so the caller sees why
        // opening failed.
        error = e.getMessage();
        close();
        return false;
    }
    return true;
}

void MidiPortPair::close()
{
    if (!m_backend)
        return;
    try {
        if (m_backend->isInputOpen())
            m_backend->closeInput();
        if (m_backend->isOutputOpen())
            m_backend->closeOutput();
    } catch (const RtMidiError&) {
        // Closing is best effort; the service reclaims the ports with the client.
    }
}

bool MidiPortPair::send(const std::vector<uint8_t>& message, std::string& error)
{
    if (!m_backend || !m_backend->isOutputOpen() || message.empty())
        return false;
    try {
        m_backend->sendMessage(message);
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return false;
    }
    return true;
}

bool MidiPortPair::receive(std::vector<uint8_t>& message, std::string& error)
{
    if (!m_backend || !m_backend->isInputOpen())
        return false;
    try {
        m_backend->getMessage(&message);
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return false;
    }
    // False covers an empty queue as well as a failure; `error` changes on an exception alone.
    return !message.empty();
}

void MidiPortPair::flush(std::string& error)
{
    std::vector<uint8_t> message;
    while (receive(message, error)) {
    }
}

std::unique_ptr<MidiBackend> MidiPortPair::release()
{
    close();
    return std::move(m_backend);
}
