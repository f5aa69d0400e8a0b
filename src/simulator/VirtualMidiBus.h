#pragma once

#include "midi/MidiBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VirtualMidiBackend;

// An in-process MIDI service: named ports that simulated units attach to, and
// delivery of their messages to the device link on a thread of its own, as the
// system's service does. Tests script it: fail the next open or send, record
// what the editor sent, wait until everything in flight has been delivered.
class VirtualMidiBus {
public:
    // A far end on an output port: receives, on the bus's thread, every message
    // the editor sends to that port.
    class Device {
    public:
        virtual ~Device() = default;
        virtual void receive(const std::vector<uint8_t>& message) = 0;
    };

    struct PortPair {
        unsigned int input;  // unit to editor
        unsigned int output; // editor to unit
    };

    struct SentMessage {
        std::string port;
        std::vector<uint8_t> bytes;
    };

    using Clock = std::chrono::steady_clock;

    VirtualMidiBus();
    ~VirtualMidiBus();
    VirtualMidiBus(const VirtualMidiBus&) = delete;
    VirtualMidiBus& operator=(const VirtualMidiBus&) = delete;

    // Ports are named as the system would list them; the ids stay valid when
    // other ports come and go, while the editor's port numbers shift.
    unsigned int addInputPort(const std::string& name);
    unsigned int addOutputPort(const std::string& name);
    // Both directions under one name, as a USB device's port is listed.
    PortPair addPortPair(const std::string& name);
    void removeInputPort(unsigned int id);
    void removeOutputPort(unsigned int id);
    void removePortPair(PortPair pair);
    // Pulling a unit's cable: its ports leave the list, and every connection
    // the editor had open on them is dead for good (still "open", as RtMidi
    // reports it, but nothing passes either way). Plugging it back lists the
    // same ports again, last, with their far ends attached; only a new open
    // reaches them.
    void unplugPortPair(PortPair pair);
    void plugPortPairBackIn(PortPair pair);

    void attach(unsigned int outputPort, std::shared_ptr<Device> device);
    void detach(unsigned int outputPort, const std::shared_ptr<Device>& device);

    // Queues `message` for the editor's inputs open on `inputPort`, after `delay`.
    void sendToEditor(unsigned int inputPort, std::vector<uint8_t> message,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // Fault hooks: the next open of an input or output, or the next send, or
    // every send for which `when` holds, throws RtMidiError with `text`.
    void failNextInputOpen(const std::string& text);
    void failNextOutputOpen(const std::string& text);
    void failNextSend(const std::string& text);
    void failSendsWhen(std::function<bool(const std::vector<uint8_t>&)> when,
                       const std::string& text);

    std::vector<SentMessage> sentMessages() const;
    void clearSentMessages();

    // Blocks until every queued event, delayed ones included, has been handled.
    void waitIdle();

    std::unique_ptr<MidiBackend> createBackend(unsigned int queueLimit);
    MidiBackendFactory factory();

private:
    friend class VirtualMidiBackend;

    struct Port {
        unsigned int id;
        std::string name;
        std::vector<std::shared_ptr<Device>> devices; // output ports only
    };
    struct Event {
        Clock::time_point due;
        uint64_t order;
        bool toEditor;
        unsigned int port;
        std::vector<uint8_t> bytes;
    };

    void run();
    void enqueue(Event event);
    void deliverToEditor(const Event& event);
    void deliverToDevices(const Event& event);

    // Called by the backends, with their own state guarded by m_mutex.
    void registerBackend(VirtualMidiBackend* backend);
    void unregisterBackend(VirtualMidiBackend* backend);
    void editorSend(VirtualMidiBackend* backend, const std::vector<uint8_t>& message);
    // Returns once no callback is running on the bus's thread.
    void waitForCallbacks();
    std::string takeOpenFailure(bool input);
    static const Port* findPort(const std::vector<Port>& ports, unsigned int id);
    // Moves port `id` from `from` to the end of `to`, if it is in `from`.
    static void movePort(std::vector<Port>& from, std::vector<Port>& to, unsigned int id);

    mutable std::mutex m_mutex;
    // Held by the bus's thread while it runs input callbacks.
    std::mutex m_dispatchMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Port> m_inputs;
    std::vector<Port> m_outputs;
    std::vector<Port> m_unplugged;
    std::vector<VirtualMidiBackend*> m_backends;
    std::deque<Event> m_events;
    std::vector<SentMessage> m_sent;
    std::string m_inputOpenFailure;
    std::string m_outputOpenFailure;
    std::string m_sendFailure;
    std::function<bool(const std::vector<uint8_t>&)> m_sendFailsWhen;
    std::string m_sendFailsWhenText;
    unsigned int m_nextPortId = 1;
    uint64_t m_nextOrder = 0;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
