#pragma once

#include "firmware/FirmwareFileHeader.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class SimulatedUnit;

// The unit's side of the firmware update: the bootloader it restarts into. It
// checks and reassembles the blocks, verifies the image under the package key
// on update done and restarts into the new firmware. Runs on the bus's thread;
// every public operation is thread-safe.
class SimulatedBootloader
{
public:
    struct Faults {
        bool neverEnter = false;          // the update request is ignored
        bool dropResponseOnce = false;    // the next block gets no answer
        bool positionRequestOnce = false; // the next block is asked for again
        bool positionRequestAlways = false;
        bool positionPastEnd = false; // asks for the image size as position
        bool otherSysexID = false;    // answers addressed to another unit
        // Counted from 0, the first data message after the faults were set:
        // that block is stored but gets no answer.
        int dropResponseToBlock = -1;
        bool neverAnswerBlocks = false;  // blocks are stored, never answered
        bool duplicateResponses = false; // every update response is sent twice
        std::chrono::milliseconds responseDelay{0}; // update responses arrive late
        // Counted as dropResponseToBlock: only that block's answer is late
        // (by responseDelay); -1 makes every answer late.
        int lateResponseToBlock = -1;
        // Counted as dropResponseToBlock: that block is asked for again.
        int positionRequestForBlock = -1;
        bool dropUpdateDone = false; // update done is ignored: stays in the bootloader
        bool rejectImage = false;    // update done is refused: stays in the bootloader
        // Extra time the new firmware stays silent after update done.
        std::chrono::milliseconds newFirmwareStartTime{0};
    };

    enum class Outcome { None, Installed, Rejected, Cancelled };

    struct Version {
        uint8_t major;
        uint8_t minor;
        uint8_t point;
    };

    static constexpr uint8_t STATUS_ACCEPTED = 0x7F;
    static constexpr uint8_t STATUS_RESEND = 0x01;
    static constexpr unsigned int MAX_BLOCK = 512;

    // Expects the built-in package (its header from the resource, when the
    // program carries it) under the compiled-in key.
    explicit SimulatedBootloader(SimulatedUnit& unit);

    // Handles one message of command 0x20 for this unit; true when it did.
    bool handle(const std::vector<uint8_t>& message);

    Faults faults() const;
    void setFaults(const Faults& faults);
    // The package the unit takes: its size and check value, and the key.
    void setExpectedPackage(const FirmwareFileHeader& header, const uint32_t* key);
    void setRestartTime(std::chrono::milliseconds time);
    // Version the unit reports once it runs the new firmware.
    void setInstalledVersion(Version version);

    // The image as reassembled from the blocks (still enciphered), and the
    // firmware deciphered from it once installed.
    std::vector<uint8_t> image() const;
    std::vector<uint8_t> firmware() const;
    Outcome outcome() const;
    unsigned int blocksAccepted() const;
    unsigned int cancelsReceived() const;
    // Update done messages taken (whatever their outcome).
    unsigned int updateDonesReceived() const;

private:
    void enter();
    std::vector<uint8_t> takeBlock(const std::vector<uint8_t>& message,
                                   std::chrono::milliseconds& delay);
    bool storeBlock(const std::vector<uint8_t>& message, uint32_t position);
    void finish(const std::vector<uint8_t>& message);
    void cancel();
    void answer(std::vector<uint8_t> response, std::chrono::milliseconds delay);
    std::vector<uint8_t> response(uint8_t status, uint32_t position) const;
    void loadBuiltInHeader();

    SimulatedUnit& m_unit;

    mutable std::mutex m_mutex;
    Faults m_faults;
    FirmwareFileHeader m_expected;
    bool m_knowsPackage = false;
    uint32_t m_key[4] = {};
    std::chrono::milliseconds m_restartTime{100};
    Version m_installedVersion{1, 1, 1};
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_firmware;
    uint32_t m_nextPosition = 0;
    Outcome m_outcome = Outcome::None;
    unsigned int m_blocksAccepted = 0;
    unsigned int m_cancels = 0;
    unsigned int m_updateDones = 0;
    unsigned int m_blocksSinceFaults = 0;
};
