/*
 * Plays the unit's side of a firmware update, with faults that can be switched on to disturb it.
 * handle() sorts the messages: a request clears earlier progress and enters the bootloader, data
 * blocks are checked and appended to m_image, and update done compares the result with the
 * expected package before deciphering it into m_firmware. Blocks must arrive in order, and
 * m_nextPosition tells the sender where to continue. m_mutex guards the shared state and is not
 * recursive, so the locking accessors must not be called while it is held; calls that change or
 * restart the unit are made after releasing it.
 */
#include "simulator/SimulatedBootloader.h"
#include "midi/SysexProtocol.h"

#include "firmware/BTEAKey.h"
#include "firmware/FirmwarePackager.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedUnit.h"

#include <QFile>

#include <algorithm>

namespace
{

using namespace SysexProtocol;

// Seven bytes up to the subcommand, then four fields of four bytes: position at 7, length at 11,
// encoded length at 15 and block check at 19.
constexpr unsigned int DATA_HEADER_SIZE = 23;
// Seven leading bytes, four of size, two of version and the end byte.
constexpr unsigned int DONE_SIZE = 14;
// The largest value that fits in the 28 bits a position has in a message.
constexpr uint32_t POSITION_BEYOND_ANY_IMAGE = 0x0FFFFFFF;

uint32_t readWord(const std::vector<uint8_t>& m, size_t at)
{
    // Low byte first: 78 56 34 12 reads as 0x12345678. The caller must have checked that four
    // bytes exist from `at`.
    return uint32_t(m[at]) | (uint32_t(m[at + 1]) << 8) | (uint32_t(m[at + 2]) << 16) |
           (uint32_t(m[at + 3]) << 24);
}

uint32_t read28(const std::vector<uint8_t>& m, size_t at)
{
    return QtRtMIDI::convert28To32Bit(readWord(m, at));
}

} // namespace

SimulatedBootloader::SimulatedBootloader(SimulatedUnit& unit) : m_unit(unit)
{
    loadBuiltInHeader();
}

void SimulatedBootloader::loadBuiltInHeader()
{
    QFile package(QStringLiteral(":/firmware/TessaroFW.zkf"));
    uint8_t bytes[FirmwareFileHeader::SIZE];
    // Without a readable package of the right kind, the expected header and key are left as they
    // were; setExpectedPackage() can still supply them.
    if (!package.open(QIODevice::ReadOnly) ||
        package.read(reinterpret_cast<char*>(bytes), sizeof(bytes)) != qint64(sizeof(bytes)))
        return;
    const FirmwareFileHeader header = FirmwareFileHeader::fromBytes(bytes);
    if (header.magic != FirmwareFileHeader::MAGIC)
        return;
    m_expected = header;
    m_knowsPackage = true;
    std::copy(BTEAKey, BTEAKey + 4, m_key);
}

// ---------------------------------------------------------------------------
// Settings and what it holds

SimulatedBootloader::Faults SimulatedBootloader::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

void SimulatedBootloader::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    // Block numbers in the faults count from this call, so 0 is the next data message to arrive.
    m_blocksSinceFaults = 0;
}

void SimulatedBootloader::setExpectedPackage(const FirmwareFileHeader& header, const uint32_t* key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expected = header;
    m_knowsPackage = true;
    // The key must point to at least four words; they are copied, so the caller's array may go
    // afterwards.
    std::copy(key, key + 4, m_key);
}

void SimulatedBootloader::setRestartTime(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restartTime = time;
}

void SimulatedBootloader::setInstalledVersion(Version version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The version the unit takes on after an install; it is set here, not read from the image.
    m_installedVersion = version;
}

std::vector<uint8_t> SimulatedBootloader::image() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

std::vector<uint8_t> SimulatedBootloader::firmware() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firmware;
}

SimulatedBootloader::Outcome SimulatedBootloader::outcome() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outcome;
}

unsigned int SimulatedBootloader::blocksAccepted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocksAccepted;
}

unsigned int SimulatedBootloader::cancelsReceived() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancels;
}

unsigned int SimulatedBootloader::updateDonesReceived() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updateDones;
}

// ---------------------------------------------------------------------------
// Messages

bool SimulatedBootloader::handle(const std::vector<uint8_t>& message)
{
    // The result says whether this was an update message, not whether it succeeded. Data and
    // update done outside the bootloader are therefore swallowed with true. Eight bytes guarantee
    // that the subcommand at offset 6 exists.
    if (message.size() < 8)
        return false;
    const bool inBootloader = m_unit.inBootloader();
    switch (message[6]) {
    case UPDATE_REQUEST:
        if (!faults().neverEnter)
            enter();
        return true;
    case UPDATE_DATA:
        if (inBootloader) {
            std::chrono::milliseconds delay{0};
            std::vector<uint8_t> response = takeBlock(message, delay);
            if (!response.empty())
                answer(std::move(response), delay);
        }
        return true;
    case UPDATE_DONE:
        if (inBootloader)
            finish(message);
        return true;
    case UPDATE_CANCEL:
        cancel();
        return true;
    default:
        return false;
    }
}

// Restarts into the bootloader (or starts over when already there).
void SimulatedBootloader::enter()
{
    std::chrono::milliseconds restartTime;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_image.clear();
        m_firmware.clear();
        m_nextPosition = 0;
        m_blocksAccepted = 0;
        m_outcome = Outcome::None;
        restartTime = m_restartTime;
    }
    // A repeated request only clears the progress above, without another restart.
    if (m_unit.inBootloader())
        return;
    m_unit.restart(restartTime);
    m_unit.setInBootloader(true);
}

void SimulatedBootloader::answer(std::vector<uint8_t> response, std::chrono::milliseconds delay)
{
    if (faults().duplicateResponses)
        m_unit.reply(response, delay);
    m_unit.reply(std::move(response), delay);
}

// The answer to one update data message (empty when none is to be sent) and
// how late it is to arrive.
std::vector<uint8_t> SimulatedBootloader::takeBlock(const std::vector<uint8_t>& message,
                                                    std::chrono::milliseconds& delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every data message counts here, refused and repeated ones included, unlike m_blocksAccepted.
    const int block = int(m_blocksSinceFaults++);
    // Only noted here and applied after storing, so the block is kept though its answer is lost.
    // If bytes 100 to 199 are stored this way and sent again, the repeat is refused and the sender
    // is told to go on at 200.
    const bool dropThisAnswer =
        m_faults.neverAnswerBlocks || block == m_faults.dropResponseToBlock;
    // A negative number delays every answer; otherwise only the numbered one is late.
    if (m_faults.lateResponseToBlock < 0 || block == m_faults.lateResponseToBlock)
        delay = m_faults.responseDelay;
    // A message too short for a position counts as 0 and is then refused by storeBlock() for its
    // length.
    const uint32_t position = message.size() >= 11 ? read28(message, 7) : 0;
    if (m_faults.positionPastEnd)
        return response(STATUS_RESEND,
                        m_knowsPackage ? m_expected.dataSize : POSITION_BEYOND_ANY_IMAGE);
    // Asks for the same block again without storing it, so m_nextPosition does not move.
    if (m_faults.positionRequestAlways || m_faults.positionRequestOnce ||
        block == m_faults.positionRequestForBlock) {
        m_faults.positionRequestOnce = false;
        return response(STATUS_RESEND, position);
    }
    if (!storeBlock(message, position))
        return response(STATUS_RESEND, m_nextPosition);
    if (m_faults.dropResponseOnce) {
        m_faults.dropResponseOnce = false;
        return {};
    }
    if (dropThisAnswer)
        return {};
    return response(STATUS_ACCEPTED, m_nextPosition);
}

// Checks lengths, block check and position before a byte is taken; a valid
// block is appended to the image.
bool SimulatedBootloader::storeBlock(const std::vector<uint8_t>& message, uint32_t position)
{
    // The least possible is a header, one encoded group of eight and the end byte, 32 in all. This
    // also makes the header reads below stay inside the message.
    if (message.size() < DATA_HEADER_SIZE + 8 + 1)
        return false;
    const uint32_t length = read28(message, 11);
    const uint32_t encoded = read28(message, 15);
    const uint32_t check = readWord(message, 19);
    // Each group of eight carries seven bytes, and a length that is a multiple of seven still
    // takes one group more: 6 bytes need 8 encoded, 7 need 16.
    if (encoded != message.size() - DATA_HEADER_SIZE - 1 || length < 1 || length > MAX_BLOCK ||
        encoded != 8 * (length / 7 + 1))
        return false;
    const uint8_t* block = message.data() + DATA_HEADER_SIZE;
    // The check covers the encoded bytes. It loses the top bit of each byte because SysEx data
    // bytes hold only seven, so it is compared as read, without the 28-bit conversion.
    if ((QtRtMIDI::calcCRC(block, encoded, 0xFFFFFFFF) & 0x7F7F7F7F) != check)
        return false;
    // A first block begins a new image, as when the editor starts over.
    if (position == 0) {
        m_image.clear();
        m_nextPosition = 0;
        m_outcome = Outcome::None;
    }
    // Gaps and repeats are refused alike, and the block must fit: with a dataSize of 1000,
    // position 900 takes 100 bytes but not 101.
    if (position != m_nextPosition ||
        (m_knowsPackage && uint64_t(position) + length > m_expected.dataSize))
        return false;
    std::vector<uint8_t> groups(block, block + encoded);
    // One spare byte: the decoder reports a full buffer as a failure.
    unsigned int decoded = encoded / 8 * 7 + 1;
    std::vector<uint8_t> bytes(decoded);
    if (!QtRtMIDI::decodeBlock(groups.data(), encoded, bytes.data(), decoded) || decoded < length)
        return false;
    // Only `length` bytes are kept, since the last group may be padded: 10 bytes travel in two
    // groups with room for 14.
    m_image.insert(m_image.end(), bytes.begin(), bytes.begin() + length);
    m_nextPosition += length;
    ++m_blocksAccepted;
    return true;
}

std::vector<uint8_t> SimulatedBootloader::response(uint8_t status, uint32_t position) const
{
    uint8_t id = m_unit.sysexID();
    // Reads m_faults without locking, so the caller must hold m_mutex. The ID wraps within seven
    // bits, 127 becoming 0.
    if (m_faults.otherSysexID)
        id = static_cast<uint8_t>((id + 1) & 0x7F);
    const uint32_t carried = QtRtMIDI::convert32To28Bit(position);
    return {SYSEX_START,
            MANUFACTURER[0],
            MANUFACTURER[1],
            MANUFACTURER[2],
            id,
            CMD_UPDATE,
            UPDATE_RESPONSE,
            status,
            static_cast<uint8_t>(carried),
            static_cast<uint8_t>(carried >> 8),
            static_cast<uint8_t>(carried >> 16),
            static_cast<uint8_t>(carried >> 24),
            SYSEX_END};
}

// Verifies the reassembled image as the editor's loader does and, when it is
// the package expected, installs it and restarts into the new firmware.
void SimulatedBootloader::finish(const std::vector<uint8_t>& message)
{
    Version installed{};
    std::chrono::milliseconds restartTime;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_updateDones;
        if (m_faults.dropUpdateDone)
            return;
        const bool framed = message.size() == DONE_SIZE;
        const uint32_t size = framed ? read28(message, 7) : 0;
        // The order matters: the framing test comes before the reads at 11 and 12, and the size
        // must equal the image's before calcFileCRC() runs over that many bytes.
        const bool verified =
            framed && m_knowsPackage && size == m_image.size() && size == m_expected.dataSize &&
            message[11] == (m_expected.majorVersion & 0x7F) &&
            message[12] == (m_expected.minorVersion & 0x7F) &&
            FirmwareUpdate::calcFileCRC(m_image.data(), size, m_key) == m_expected.dataCRC;
        // A refused image leaves the unit in the bootloader, where a block at position 0 can start
        // another attempt.
        if (!verified || m_faults.rejectImage) {
            m_outcome = Outcome::Rejected;
            return;
        }
        // Deciphering works in place on a copy, so image() still returns the bytes as received.
        m_firmware = m_image;
        FirmwarePackager::decipherImage(m_firmware.data(), size, m_key);
        m_outcome = Outcome::Installed;
        installed = m_installedVersion;
        restartTime = m_restartTime + m_faults.newFirmwareStartTime;
    }
    m_unit.setVersion(installed.major, installed.minor, installed.point);
    m_unit.setInBootloader(false);
    m_unit.restart(restartTime);
}

void SimulatedBootloader::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cancels;
    // An installed firmware is not undone by a late cancel; the message is only counted.
    if (m_outcome == Outcome::Installed)
        return;
    m_image.clear();
    m_nextPosition = 0;
    m_outcome = Outcome::Cancelled;
}
