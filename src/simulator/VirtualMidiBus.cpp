/*
 * Carries messages between the editor's backends and simulated devices through one time-ordered
 * queue, emptied by a single worker thread. Sends from either side become events; the worker takes
 * them when due and hands them to callbacks, polling queues or devices. m_mutex guards the port
 * lists, the events and the backends' state, and is released while callbacks and devices run so
 * that they can use the bus. m_dispatchMutex spans a whole delivery to the editor, which lets a
 * closing backend wait until its callback can no longer be running. Where both are needed,
 * m_dispatchMutex is taken first.
 */
#include "simulator/VirtualMidiBus.h"

#include "simulator/VirtualMidiBackend.h"

#include <algorithm>
#include <iostream>

// The worker uses the other members at once, so m_thread has to stay the last one declared.
VirtualMidiBus::VirtualMidiBus() : m_thread([this] { run(); }) {}

// The event in progress is finished, but those still queued are dropped; call waitIdle first if
// they matter.
VirtualMidiBus::~VirtualMidiBus()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

unsigned int VirtualMidiBus::addInputPort(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Inputs and outputs draw ids from one counter, so an id is unique across both lists. It
    // starts at 1, which leaves 0 free to mean "not open" in the backends.
    m_inputs.push_back(Port{m_nextPortId, name, {}});
    return m_nextPortId++;
}

unsigned int VirtualMidiBus::addOutputPort(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.push_back(Port{m_nextPortId, name, {}});
    return m_nextPortId++;
}

VirtualMidiBus::PortPair VirtualMidiBus::addPortPair(const std::string& name)
{
    const unsigned int input = addInputPort(name);
    return PortPair{input, addOutputPort(name)};
}

// Open connections keep the removed id, so they still count as open, but messages due for that
// port are dropped.
void VirtualMidiBus::removeInputPort(unsigned int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.erase(std::remove_if(m_inputs.begin(), m_inputs.end(),
                                  [id](const Port& p) { return p.id == id; }),
                   m_inputs.end());
}

// A backend still open on the removed port gets an RtMidiError on its next send, unlike after
// unplugPortPair, where sends vanish silently.
void VirtualMidiBus::removeOutputPort(unsigned int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.erase(std::remove_if(m_outputs.begin(), m_outputs.end(),
                                   [id](const Port& p) { return p.id == id; }),
                    m_outputs.end());
}

void VirtualMidiBus::removePortPair(PortPair pair)
{
    removeInputPort(pair.input);
    removeOutputPort(pair.output);
}

void VirtualMidiBus::unplugPortPair(PortPair pair)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    movePort(m_inputs, m_unplugged, pair.input);
    movePort(m_outputs, m_unplugged, pair.output);
    // Overwriting the stored ids is what keeps old connections dead: the ports come back under the
    // same ids, and a backend still holding one would start working again.
    for (VirtualMidiBackend* backend : m_backends) {
        if (backend->m_inputPort == pair.input)
            backend->m_inputPort = VirtualMidiBackend::DEAD_PORT;
        if (backend->m_outputPort == pair.output)
            backend->m_outputPort = VirtualMidiBackend::DEAD_PORT;
    }
}

void VirtualMidiBus::plugPortPairBackIn(PortPair pair)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    movePort(m_unplugged, m_inputs, pair.input);
    movePort(m_unplugged, m_outputs, pair.output);
}

void VirtualMidiBus::movePort(std::vector<Port>& from, std::vector<Port>& to, unsigned int id)
{
    const auto it =
        std::find_if(from.begin(), from.end(), [id](const Port& p) { return p.id == id; });
    if (it == from.end())
        return;
    to.push_back(std::move(*it));
    from.erase(it);
}

// Searches only the listed outputs, so attaching to an unknown or currently unplugged port does
// nothing.
void VirtualMidiBus::attach(unsigned int outputPort, std::shared_ptr<Device> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Port& port : m_outputs)
        if (port.id == outputPort)
            port.devices.push_back(std::move(device));
}

void VirtualMidiBus::detach(unsigned int outputPort, const std::shared_ptr<Device>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Port& port : m_outputs)
        if (port.id == outputPort)
            port.devices.erase(std::remove(port.devices.begin(), port.devices.end(), device),
                               port.devices.end());
}

void VirtualMidiBus::sendToEditor(unsigned int inputPort, std::vector<uint8_t> message,
                                  std::chrono::milliseconds delay)
{
    enqueue(Event{Clock::now() + delay, 0, true, inputPort, std::move(message)});
}

void VirtualMidiBus::failNextInputOpen(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputOpenFailure = text;
}

void VirtualMidiBus::failNextOutputOpen(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputOpenFailure = text;
}

void VirtualMidiBus::failNextSend(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendFailure = text;
}

// Unlike the one-shot failures, the predicate stays in force until it is replaced; an empty
// function switches it off. It runs with m_mutex held, so it must not call back into the bus.
void VirtualMidiBus::failSendsWhen(std::function<bool(const std::vector<uint8_t>&)> when,
                                   const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendFailsWhen = std::move(when);
    m_sendFailsWhenText = text;
}

std::vector<VirtualMidiBus::SentMessage> VirtualMidiBus::sentMessages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void VirtualMidiBus::clearSentMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.clear();
}

void VirtualMidiBus::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_busy covers the event that has left the queue but is still being handled. A device that
    // replies from receive() queues its reply before m_busy is cleared, so the wait includes
    // replies too.
    m_idle.wait(lock, [this] { return m_events.empty() && !m_busy; });
}

std::unique_ptr<MidiBackend> VirtualMidiBus::createBackend(unsigned int queueLimit)
{
    return std::make_unique<VirtualMidiBackend>(*this, queueLimit);
}

MidiBackendFactory VirtualMidiBus::factory()
{
    return [this](const std::string&, const std::string&, unsigned int queueLimit) {
        return createBackend(queueLimit);
    };
}

void VirtualMidiBus::enqueue(Event event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        event.order = m_nextOrder++;
        // Keeps the queue sorted by due time, with ties in order of arrival. With events due at
        // 10, 20 and 20, a new one due at 20 goes last and one due at 15 goes second.
        const auto later = std::upper_bound(
            m_events.begin(), m_events.end(), event, [](const Event& a, const Event& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
        m_events.insert(later, std::move(event));
    }
    m_wake.notify_all();
}

void VirtualMidiBus::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_events.empty()) {
            // Each wake-up goes back to the top of the loop, which rechecks stopping, emptiness
            // and the due time. That handles spurious wakes and a newly queued event that is due
            // earlier.
            m_wake.wait(lock);
            continue;
        }
        if (m_events.front().due > Clock::now()) {
            m_wake.wait_until(lock, m_events.front().due);
            continue;
        }
        Event event = std::move(m_events.front());
        m_events.pop_front();
        m_busy = true;
        // Callbacks and devices may send, which locks m_mutex again, so it can't be held during
        // delivery.
        lock.unlock();
        if (event.toEditor)
            deliverToEditor(event);
        else
            deliverToDevices(event);
        lock.lock();
        m_busy = false;
        if (m_events.empty())
            m_idle.notify_all();
    }
}

void VirtualMidiBus::deliverToEditor(const Event& event)
{
    // Held from before the callbacks are collected until the last has returned. Otherwise a
    // backend could close in between and still be called afterwards.
    std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
    std::vector<std::pair<MidiBackend::Callback, void*>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The port may have been removed or unplugged while the message was waiting.
        if (findPort(m_inputs, event.port) == nullptr)
            return;
        for (VirtualMidiBackend* backend : m_backends) {
            if (backend->m_inputPort != event.port || !backend->accepts(event.bytes))
                continue;
            // Without a callback, one slot of the limit stays unused: with a limit of 4, a third
            // message is accepted (2 + 1 < 4) and a fourth is dropped (3 + 1 is not).
            if (backend->m_callback != nullptr) {
                callbacks.emplace_back(backend->m_callback, backend->m_userData);
            } else if (backend->m_queue.size() + 1 < backend->m_queueLimit) {
                backend->m_queue.push_back(event.bytes);
            } else {
                std::cerr << "VirtualMidiBus: input queue full, message dropped\n";
            }
        }
    }
    for (auto& [callback, userData] : callbacks) {
        // Callbacks get a pointer to a mutable vector, so each is given its own copy.
        std::vector<unsigned char> copy = event.bytes;
        callback(0.0, &copy, userData);
    }
}

void VirtualMidiBus::deliverToDevices(const Event& event)
{
    // Shared ownership keeps a device alive through its receive() even if it is detached
    // meanwhile.
    std::vector<std::shared_ptr<Device>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const Port* port = findPort(m_outputs, event.port))
            devices = port->devices;
    }
    for (const auto& device : devices)
        device->receive(event.bytes);
}

void VirtualMidiBus::registerBackend(VirtualMidiBackend* backend)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backends.push_back(backend);
}

void VirtualMidiBus::unregisterBackend(VirtualMidiBackend* backend)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_backends.erase(std::remove(m_backends.begin(), m_backends.end(), backend),
                         m_backends.end());
    }
    waitForCallbacks();
}

void VirtualMidiBus::waitForCallbacks()
{
    // Taking the lock is the whole wait; nothing is protected by it afterwards.
    std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
}

void VirtualMidiBus::editorSend(VirtualMidiBackend* backend, const std::vector<uint8_t>& message)
{
    unsigned int port = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // JACK takes a send into a port whose far end is gone without a word.
        if (backend->m_outputPort == VirtualMidiBackend::DEAD_PORT)
            return;
        const Port* out = findPort(m_outputs, backend->m_outputPort);
        if (out == nullptr)
            throw RtMidiError("VirtualMidiBus::sendMessage: the output port is gone.",
                              RtMidiError::DRIVER_ERROR);
        // The one-shot failure goes before the predicate and is used up by throwing. A send that
        // fails either way is neither recorded nor delivered.
        if (!m_sendFailure.empty()) {
            const std::string text = std::move(m_sendFailure);
            m_sendFailure.clear();
            throw RtMidiError(text, RtMidiError::DRIVER_ERROR);
        }
        if (m_sendFailsWhen && m_sendFailsWhen(message))
            throw RtMidiError(m_sendFailsWhenText, RtMidiError::DRIVER_ERROR);
        m_sent.push_back(SentMessage{out->name, message});
        port = out->id;
    }
    // enqueue locks m_mutex itself, so this has to come after the block that holds it.
    enqueue(Event{Clock::now(), 0, false, port, message});
}

// The caller must hold m_mutex. Returns an empty string when no failure is armed; clearing makes
// it strike only once, since a moved-from string has no guaranteed content.
std::string VirtualMidiBus::takeOpenFailure(bool input)
{
    std::string& failure = input ? m_inputOpenFailure : m_outputOpenFailure;
    std::string text = std::move(failure);
    failure.clear();
    return text;
}

const VirtualMidiBus::Port* VirtualMidiBus::findPort(const std::vector<Port>& ports,
                                                     unsigned int id)
{
    for (const Port& port : ports)
        if (port.id == id)
            return &port;
    return nullptr;
}
