/*
 * Plays the unit's side of a MIDI connection. Each sent message is recorded in the shared FuzzUnit
 * and releases one group of replies, which go straight to the callback if one is set, otherwise
 * into a queue that getMessage polls. Sending needs an open output, and replies released while the
 * input is closed are lost.
 */
#include "FuzzBackend.h"

#include <string>

std::string FuzzBackend::inputPortName(unsigned int port)
{
    if (port >= m_pairs)
        throw RtMidiError("no such input port", RtMidiError::INVALID_PARAMETER);
    return "Fuzz Unit " + std::to_string(port);
}

std::string FuzzBackend::outputPortName(unsigned int port)
{
    if (port >= m_pairs)
        throw RtMidiError("no such output port", RtMidiError::INVALID_PARAMETER);
    return "Fuzz Unit " + std::to_string(port);
}

void FuzzBackend::openInput(unsigned int port, const std::string&)
{
    if (port >= m_pairs)
        throw RtMidiError("no such input port", RtMidiError::INVALID_PARAMETER);
    m_inputOpen = true;
}

void FuzzBackend::closeInput()
{
    m_inputOpen = false;
    m_queue.clear();
}

void FuzzBackend::openOutput(unsigned int port, const std::string&)
{
    if (port >= m_pairs)
        throw RtMidiError("no such output port", RtMidiError::INVALID_PARAMETER);
    m_outputOpen = true;
}

void FuzzBackend::setCallback(Callback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
    // Messages queued before the callback was set go out first, oldest first. The callback is
    // checked again each time round, since a call may cancel it.
    while (m_callback != nullptr && !m_queue.empty()) {
        Message message = std::move(m_queue.front());
        m_queue.pop_front();
        m_callback(0.0, &message, m_userData);
    }
}

void FuzzBackend::cancelCallback()
{
    m_callback = nullptr;
    m_userData = nullptr;
}

void FuzzBackend::getMessage(std::vector<unsigned char>* message)
{
    message->clear();
    if (m_callback != nullptr || m_queue.empty())
        return;
    *message = std::move(m_queue.front());
    m_queue.pop_front();
}

void FuzzBackend::sendMessage(const std::vector<unsigned char>& message)
{
    if (!m_outputOpen)
        throw RtMidiError("output not open", RtMidiError::INVALID_USE);
    m_unit.sent.push_back(message);
    releaseNext();
}

void FuzzBackend::releaseNext()
{
    if (m_unit.replies.empty())
        return;
    // The group leaves the deque before delivery, because a callback may send again and re-enter
    // this method.
    Group group = std::move(m_unit.replies.front());
    m_unit.replies.pop_front();
    for (Message& message : group)
        deliver(std::move(message));
}

void FuzzBackend::deliver(Message message)
{
    if (!m_inputOpen)
        return;
    if (m_callback != nullptr) {
        m_callback(0.0, &message, m_userData);
        return;
    }
    // With 99 messages waiting, the next one is dropped.
    if (m_queue.size() < QUEUE_LIMIT)
        m_queue.push_back(std::move(message));
}
