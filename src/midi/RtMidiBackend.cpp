#include "midi/RtMidiBackend.h"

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

RtMidiBackend::~RtMidiBackend() = default;

bool RtMidiBackend::tryApi(RtMidi::Api api, const std::string& inputClient,
                           const std::string& outputClient, unsigned int queueLimit)
{
    try {
        auto in = std::make_unique<RtMidiIn>(api, inputClient, queueLimit);
        auto out = std::make_unique<RtMidiOut>(api, outputClient);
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
    return m_in ? m_in->getPortName(port) : std::string();
}

bool RtMidiBackend::isInputOpen() const
{
    return m_in && m_in->isPortOpen();
}

void RtMidiBackend::openInput(unsigned int port, const std::string& portName)
{
    requireService();
    m_in->openPort(port, portName);
}

void RtMidiBackend::closeInput()
{
    if (m_in)
        m_in->closePort();
}

void RtMidiBackend::setCallback(Callback callback, void* userData)
{
    if (m_in)
        m_in->setCallback(callback, userData);
}

void RtMidiBackend::cancelCallback()
{
    if (m_in)
        m_in->cancelCallback();
}

void RtMidiBackend::getMessage(std::vector<unsigned char>* message)
{
    message->clear();
    if (m_in)
        m_in->getMessage(message);
}

unsigned int RtMidiBackend::outputPortCount()
{
    return m_out ? m_out->getPortCount() : 0;
}

std::string RtMidiBackend::outputPortName(unsigned int port)
{
    return m_out ? m_out->getPortName(port) : std::string();
}

bool RtMidiBackend::isOutputOpen() const
{
    return m_out && m_out->isPortOpen();
}

void RtMidiBackend::openOutput(unsigned int port, const std::string& portName)
{
    requireService();
    m_out->openPort(port, portName);
}

void RtMidiBackend::closeOutput()
{
    if (m_out)
        m_out->closePort();
}

void RtMidiBackend::sendMessage(const std::vector<unsigned char>& message)
{
    requireService();
    m_out->sendMessage(&message);
}
