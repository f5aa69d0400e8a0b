#include "midi/RtMidiBackend.h"

#include <iostream>
#include <thread>

namespace {
// RtMidi 5 on JACK connects a newly opened output in the background, so a
// message sent at once can go nowhere; this long covers the connection.
constexpr auto OUTPUT_CONNECT_SETTLE = std::chrono::milliseconds(30);
// RtMidi 5 frees an output's buffers before it closes its JACK client, whose
// thread may still be in a pass that read the port as open; one pass is over
// well within this.
constexpr auto OUTPUT_CLOSE_SETTLE = std::chrono::milliseconds(20);
}

RtMidiBackend::RtMidiBackend(const std::string& inputClient, const std::string& outputClient,
                             unsigned int queueLimit, RtMidi::Api api)
{
    if (tryApi(api, inputClient, outputClient, queueLimit))
        return;
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api candidate : apis) {
        if (candidate != api && candidate != RtMidi::RTMIDI_DUMMY &&
            tryApi(candidate, inputClient, outputClient, queueLimit))
            return;
    }
}

RtMidiBackend::~RtMidiBackend()
{
    if (m_out && m_out->isPortOpen())
        closeOutput();
    settleClosedOutput();
    m_out.reset();
    m_in.reset();
}

bool RtMidiBackend::tryApi(RtMidi::Api api, const std::string& inputClient,
                           const std::string& outputClient, unsigned int queueLimit)
{
    try {
        auto in = std::make_unique<RtMidiIn>(api, inputClient, queueLimit);
        auto out = std::make_unique<RtMidiOut>(api, outputClient);
        in->setCallback(&RtMidiBackend::receive, this);
        m_queueLimit = queueLimit;
        m_in = std::move(in);
        m_out = std::move(out);
        return true;
    } catch (const RtMidiError& error) {
        // The first failure names the cause; a fallback API (JACK without a
        // server) may come up with no ports and nothing else to say why.
        if (m_startupError.empty())
            m_startupError = error.getMessage();
        return false;
    }
}

RtMidi::Api RtMidiBackend::currentApi() const
{
    return m_in ? m_in->getCurrentApi() : RtMidi::UNSPECIFIED;
}

void RtMidiBackend::requireService() const
{
    if (!m_in || !m_out)
        throw RtMidiError(m_startupError, RtMidiError::DRIVER_ERROR);
}

void RtMidiBackend::ignoreTypes(bool sysex, bool timing, bool activeSensing)
{
    if (m_in)
        m_in->ignoreTypes(sysex, timing, activeSensing);
}

unsigned int RtMidiBackend::inputPortCount()
{
    return m_in ? m_in->getPortCount() : 0;
}

std::string RtMidiBackend::inputPortName(unsigned int port)
{
    return m_in ? shownName(m_in->getPortName(port)) : std::string();
}

// A program's input and output are two JACK clients of one name, which JACK
// keeps apart by numbering the second ("Unit-01:MIDI"). Shown without that
// number, both ports of one program carry one name and pair by it, as the two
// directions of a USB device's port do.
std::string RtMidiBackend::shownName(std::string name) const
{
    if (currentApi() != RtMidi::UNIX_JACK)
        return name;
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon < 4)
        return name;
    const auto digit = [&](size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    if (name[colon - 3] == '-' && digit(colon - 2) && digit(colon - 1))
        name.erase(colon - 3, 3);
    return name;
}

bool RtMidiBackend::isInputOpen() const
{
    return m_in && m_in->isPortOpen();
}

void RtMidiBackend::openInput(unsigned int port, const std::string& portName)
{
    requireService();
    setReceiving(true);
    try {
        m_in->openPort(port, portName);
    } catch (const RtMidiError&) {
        setReceiving(false);
        throw;
    }
}

void RtMidiBackend::setReceiving(bool on)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_receiving = on;
    m_queue.clear();
}

// Nothing that waited at the close is taken after it, nor anything the
// library's thread still hands over while the port goes.
void RtMidiBackend::closeInput()
{
    if (!m_in)
        return;
    setReceiving(false);
    m_in->closePort();
}

// Once this returns, no call of an earlier callback is still running.
void RtMidiBackend::setCallback(Callback callback, void* userData)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_callback != nullptr) {
        std::cerr << "RtMidiBackend::setCallback: a callback function is already set!\n";
        return;
    }
    m_callback = callback;
    m_userData = userData;
}

// Once this returns, the callback is not running and is never called again.
void RtMidiBackend::cancelCallback()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_callback == nullptr) {
        std::cerr << "RtMidiBackend::cancelCallback: no callback function was set!\n";
        return;
    }
    m_callback = nullptr;
    m_userData = nullptr;
}

void RtMidiBackend::getMessage(std::vector<unsigned char>* message)
{
    message->clear();
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_callback != nullptr) {
        std::cerr << "RtMidiBackend::getMessage: a user callback is currently set for this port.\n";
        return;
    }
    if (m_queue.empty())
        return;
    message->swap(m_queue.front());
    m_queue.pop_front();
}

// Runs on the library's thread for every message the input accepts.
void RtMidiBackend::receive(double timeStamp, std::vector<unsigned char>* message, void* userData)
{
    static_cast<RtMidiBackend*>(userData)->route(timeStamp, message);
}

void RtMidiBackend::route(double timeStamp, std::vector<unsigned char>* message)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_receiving)
        return;
    if (m_callback != nullptr) {
        m_callback(timeStamp, message, m_userData);
        return;
    }
    // The library's rule: a queue of limit n holds n - 1 messages.
    if (m_queue.size() + 1 >= m_queueLimit) {
        std::cerr << "RtMidiBackend: message queue limit reached!!\n";
        return;
    }
    m_queue.push_back(*message);
}

unsigned int RtMidiBackend::outputPortCount()
{
    return m_out ? m_out->getPortCount() : 0;
}

std::string RtMidiBackend::outputPortName(unsigned int port)
{
    return m_out ? shownName(m_out->getPortName(port)) : std::string();
}

bool RtMidiBackend::isOutputOpen() const
{
    return m_out && m_out->isPortOpen();
}

void RtMidiBackend::openOutput(unsigned int port, const std::string& portName)
{
    requireService();
    m_out->openPort(port, portName);
    m_outputOpened = Clock::now();
    m_outputUnconnected = m_out->getCurrentApi() == RtMidi::UNIX_JACK;
}

void RtMidiBackend::closeOutput()
{
    if (!m_out)
        return;
    const bool wasOpen = m_out->isPortOpen();
    m_out->closePort();
    if (wasOpen)
        m_outputClosed = Clock::now();
    m_outputUnconnected = false;
}

void RtMidiBackend::sendMessage(const std::vector<unsigned char>& message)
{
    requireService();
    waitForOutputConnection();
    m_out->sendMessage(&message);
}

// Only the first send after an open waits, and only for what is left of the settle.
void RtMidiBackend::waitForOutputConnection()
{
    if (!m_outputUnconnected)
        return;
    m_outputUnconnected = false;
    std::this_thread::sleep_until(m_outputOpened + OUTPUT_CONNECT_SETTLE);
}

void RtMidiBackend::settleClosedOutput()
{
    if (m_outputClosed != Clock::time_point())
        std::this_thread::sleep_until(m_outputClosed + OUTPUT_CLOSE_SETTLE);
}
