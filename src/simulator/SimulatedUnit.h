#pragma once

#include "simulator/VirtualMidiBus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SimulatedBootloader;

// A software Tessaro on the virtual bus: answers the editor's requests as the
// unit does, holds a globals record and a script, and can be told to misbehave.
// Its handling runs on the bus's thread; every public operation is thread-safe.
class SimulatedUnit : public VirtualMidiBus::Device
{
public:
    struct Version {
        uint8_t major;
        uint8_t minor;
        uint8_t point;
    };

    // How the unit deviates from the protocol. Data faults apply to its data
    // messages (globals and script replies).
    struct Faults {
        bool silent = false;           // answers nothing at all
        bool noNameAnswer = false;     // ignores name requests
        bool wrongCrc = false;         // data message with a CRC that does not match
        bool otherSysexID = false;     // data message addressed to another ID
        bool otherBlockType = false;   // data message of the other block type
        bool emptyPayload = false;     // data message with n = 0, CRC 0 (18 bytes)
        bool oversizedPayload = false; // data message longer than 8192 bytes
        bool lengthPastEnd = false;    // length field counts more bytes than sent
        // After a faulty data message, also send the correct one.
        bool thenCorrectReply = false;
        // Text messages sent just before each data message.
        int textBeforeReply = 0;
        // Payload cut or padded to this length; negative keeps it as it is.
        int payloadLength = -1;
        enum class NameForm { Normal, Unterminated, Short } nameForm = NameForm::Normal;
        std::chrono::milliseconds replyDelay{0};
        // The next n ID requests go unanswered (a unit busy restarting).
        int idRequestsIgnored = 0;
    };

    static constexpr uint8_t TESSARO_PRODUCT_ID = 26;
    static constexpr unsigned int RECORD_SIZE = 256;
    static constexpr unsigned int MODE_OFFSET = 16;
    static constexpr unsigned int SYSEX_ID_OFFSET = 17;
    static constexpr unsigned int NAME_OFFSET = 224;
    static constexpr unsigned int NAME_SIZE = 32;

    SimulatedUnit(VirtualMidiBus& bus, VirtualMidiBus::PortPair pair, uint8_t productID,
                  uint8_t sysexID, const std::string& displayName,
                  Version version = Version{1, 1, 1});
    ~SimulatedUnit() override;

    // Makes a unit and attaches it to the output of `pair`.
    static std::shared_ptr<SimulatedUnit> plugIn(VirtualMidiBus& bus, VirtualMidiBus::PortPair pair,
                                                 uint8_t sysexID, const std::string& displayName,
                                                 Version version = Version{1, 1, 1},
                                                 uint8_t productID = TESSARO_PRODUCT_ID);

    void receive(const std::vector<uint8_t>& message) override;

    // What it holds
    uint8_t productID() const;
    uint8_t sysexID() const;
    Version version() const;
    void setVersion(uint8_t major, uint8_t minor, uint8_t point);
    std::string displayName() const;
    uint8_t operatingMode() const;
    std::vector<uint8_t> record() const;
    // Puts a whole globals record in place, as if the unit had kept it; a
    // record of another size is ignored.
    void setRecord(const std::vector<uint8_t>& record);
    std::string script() const;
    // Stores a script without running it.
    void setScript(const std::string& script);
    // Number of script blocks taken so far.
    unsigned int scriptsStored() const;
    VirtualMidiBus::PortPair portPair() const { return m_pair; }

    Faults faults() const;
    void setFaults(const Faults& faults);
    void setRestartDuration(std::chrono::milliseconds duration);

    // To the editor, after the reply delay (plus `extraDelay`); nothing while restarting.
    void reply(std::vector<uint8_t> bytes,
               std::chrono::milliseconds extraDelay = std::chrono::milliseconds(0));
    // A text message (command 0x1F), as print output or an error report.
    void sendText(const std::string& text);
    // Ignores everything and sends nothing for `silentFor`.
    void restart(std::chrono::milliseconds silentFor);
    bool isRestarting() const;
    void setInBootloader(bool inBootloader);
    bool inBootloader() const;
    SimulatedBootloader& bootloader() { return *m_bootloader; }

    // A data message (command 0x34) framed as the editor's settings blocks are.
    static std::vector<uint8_t> dataMessage(uint8_t sysexID, uint8_t blockType,
                                            const std::vector<uint8_t>& payload);

private:
    using Clock = std::chrono::steady_clock;

    bool restartingLocked() const;
    void answerIdRequest();
    void answerNameRequest();
    void answerDataRequest(uint8_t blockType);
    void takeSettingsBlock(const std::vector<uint8_t>& message);
    void takeRecord(const std::vector<uint8_t>& payload);
    void takeScript(const std::vector<uint8_t>& payload);
    std::vector<std::vector<uint8_t>> faultyReplies(uint8_t sysexID, uint8_t blockType,
                                                    std::vector<uint8_t> payload,
                                                    const Faults& faults) const;
    void fillRecord(const std::string& displayName);

    VirtualMidiBus& m_bus;
    const VirtualMidiBus::PortPair m_pair;
    std::unique_ptr<SimulatedBootloader> m_bootloader;

    mutable std::mutex m_mutex;
    uint8_t m_productID;
    Version m_version;
    uint8_t m_record[RECORD_SIZE];
    std::string m_script;
    unsigned int m_scriptsStored = 0;
    Faults m_faults;
    std::chrono::milliseconds m_restartDuration{300};
    Clock::time_point m_silentUntil{};
    bool m_inBootloader = false;
};
