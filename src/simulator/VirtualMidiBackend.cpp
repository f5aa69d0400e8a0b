/*
 * Implements the MIDI backend interface on top of an in-process bus. Connection state, callback
 * and queue are guarded by the bus's mutex, because the bus's thread reads them while it delivers.
 * An incoming message goes to the callback if one is set, otherwise into the queue that getMessage
 * drains. Outgoing messages are handed to the bus, which delivers them later on its own thread.
 * The bus is used from construction to destruction, so it must outlive the backend.
 */
#include "simulator/VirtualMidiBackend.h"

#include "simulator/VirtualMidiBus.h"

VirtualMidiBackend::VirtualMidiBackend(VirtualMidiBus& bus, unsigned int queueLimit)
    : m_bus(bus), m_queueLimit(queueLimit)
{
    m_bus.registerBackend(this);
}

// Unregistering also waits for a running callback to finish, so a backend must not be destroyed
// from inside its own callback.
VirtualMidiBackend::~VirtualMidiBackend()
{
    m_bus.unregisterBackend(this);
}

void VirtualMidiBackend::ignoreTypes(bool sysex, bool timing, bool activeSensing)
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    m_ignoreSysex = sysex;
    m_ignoreTiming = timing;
    m_ignoreSensing = activeSensing;
}

// The bus calls this with its mutex already held, so it must not lock it again. Refusing an empty
// message keeps the read of message[0] in bounds.
bool VirtualMidiBackend::accepts(const std::vector<unsigned char>& message) const
{
    if (message.empty())
        return false;
    const unsigned char status = message[0];
    if (status == 0xF0 && m_ignoreSysex)
        return false;
    // 0xF8 is the MIDI timing clock and 0xF1 the time code quarter frame; one flag drops both.
    if ((status == 0xF8 || status == 0xF1) && m_ignoreTiming)
        return false;
    return !(status == 0xFE && m_ignoreSensing);
}

unsigned int VirtualMidiBackend::inputPortCount()
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    return static_cast<unsigned int>(m_bus.m_inputs.size());
}

std::string VirtualMidiBackend::inputPortName(unsigned int port)
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    if (port >= m_bus.m_inputs.size())
        throw RtMidiError("VirtualMidiBackend::getPortName: invalid port number.",
                          RtMidiError::INVALID_PARAMETER);
    return m_bus.m_inputs[port].name;
}

bool VirtualMidiBackend::isInputOpen() const
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    return m_inputPort != 0;
}

void VirtualMidiBackend::openInput(unsigned int port, const std::string&)
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    if (m_inputPort != 0)
        throw RtMidiError("VirtualMidiBackend::openPort: a valid connection already exists.",
                          RtMidiError::WARNING);
    // Taken before the port number is checked, so an open with a bad number still uses up an armed
    // failure, while one refused as already open leaves it armed.
    const std::string failure = m_bus.takeOpenFailure(true);
    if (!failure.empty())
        throw RtMidiError(failure, RtMidiError::DRIVER_ERROR);
    if (port >= m_bus.m_inputs.size())
        throw RtMidiError("VirtualMidiBackend::openPort: invalid port number.",
                          RtMidiError::INVALID_PARAMETER);
    // Keeps the id, not the list position. With ids 1 and 3 listed, opening number 1 stores 3,
    // which still holds after port 1 is removed and the other becomes number 0.
    m_inputPort = m_bus.m_inputs[port].id;
}

void VirtualMidiBackend::closeInput()
{
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        m_inputPort = 0;
    }
    // Wait only after releasing the mutex: the bus's thread takes it while holding the dispatch
    // mutex, so waiting with it held could deadlock. For the same reason, don't call this from an
    // input callback.
    m_bus.waitForCallbacks();
}

void VirtualMidiBackend::setCallback(Callback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    if (m_callback != nullptr)
        return; // RtMidi only warns when a callback is already set
    m_callback = callback;
    m_userData = userData;
}

void VirtualMidiBackend::cancelCallback()
{
    {
        std::lock_guard<std::mutex> lock(m_bus.m_mutex);
        m_callback = nullptr;
        m_userData = nullptr;
    }
    m_bus.waitForCallbacks();
}

void VirtualMidiBackend::getMessage(std::vector<unsigned char>* message)
{
    message->clear();
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    // While a callback is set, polling yields nothing, even if older messages are still queued.
    // The caller sees an empty vector in both cases.
    if (m_callback != nullptr || m_queue.empty())
        return;
    *message = std::move(m_queue.front());
    m_queue.pop_front();
}

unsigned int VirtualMidiBackend::outputPortCount()
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    return static_cast<unsigned int>(m_bus.m_outputs.size());
}

std::string VirtualMidiBackend::outputPortName(unsigned int port)
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    if (port >= m_bus.m_outputs.size())
        throw RtMidiError("VirtualMidiBackend::getPortName: invalid port number.",
                          RtMidiError::INVALID_PARAMETER);
    return m_bus.m_outputs[port].name;
}

bool VirtualMidiBackend::isOutputOpen() const
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    return m_outputPort != 0;
}

void VirtualMidiBackend::openOutput(unsigned int port, const std::string&)
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    if (m_outputPort != 0)
        throw RtMidiError("VirtualMidiBackend::openPort: a valid connection already exists.",
                          RtMidiError::WARNING);
    const std::string failure = m_bus.takeOpenFailure(false);
    if (!failure.empty())
        throw RtMidiError(failure, RtMidiError::DRIVER_ERROR);
    if (port >= m_bus.m_outputs.size())
        throw RtMidiError("VirtualMidiBackend::openPort: invalid port number.",
                          RtMidiError::INVALID_PARAMETER);
    m_outputPort = m_bus.m_outputs[port].id;
}

void VirtualMidiBackend::closeOutput()
{
    std::lock_guard<std::mutex> lock(m_bus.m_mutex);
    // Needs no wait: messages already sent carry their own port id and are delivered without this
    // backend.
    m_outputPort = 0;
}

void VirtualMidiBackend::sendMessage(const std::vector<unsigned char>& message)
{
    m_bus.editorSend(this, message);
}
