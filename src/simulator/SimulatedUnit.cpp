/*
 * Plays the device side of a sysex conversation: receive filters a message by header, state and
 * address, then hands it to the handler for its command, and answers leave through reply. The
 * globals record, script, version, faults and restart deadline are shared between threads under
 * m_mutex. That mutex is not recursive, so handlers copy what they need and release it before
 * calling other locking methods or the bus. Update messages go to the bootloader object, which
 * uses the same unit for its state.
 */
#include "simulator/SimulatedUnit.h"

#include "midi/QtRtMIDI.h"
#include "midi/SysexProtocol.h"
#include "simulator/SimulatedBootloader.h"
#include "simulator/SimulatedScriptRunner.h"

#include <algorithm>
#include <cstring>

namespace
{

using namespace SysexProtocol;

// Sent in ID answers while in the bootloader; packed there, 7.15.127 becomes the two bytes 0x7F
// 0x7F.
constexpr SimulatedUnit::Version BOOTLOADER_VERSION{7, 15, 127};
// Long enough that the framed message exceeds the editor's 8192-byte buffer.
constexpr size_t OVERSIZED_PAYLOAD = 7300;

bool hasHeader(const std::vector<uint8_t>& m)
{
    // The minimum of 6 bytes also lets receive read bytes 4 and 5 without a further check.
    return m.size() >= 6 && m[0] == SYSEX_START && m[1] == MANUFACTURER[0] &&
           m[2] == MANUFACTURER[1] && m[3] == MANUFACTURER[2];
}

// Adds no SYSEX_END: the caller puts it in the body or appends it, which lets answerNameRequest
// build an unterminated message.
std::vector<uint8_t> frame(uint8_t address, std::initializer_list<uint8_t> body)
{
    // Appended byte by byte: GCC 12 misreads a range insert here as out of bounds.
    std::vector<uint8_t> m{SYSEX_START, MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2], address};
    for (uint8_t byte : body)
        m.push_back(byte);
    return m;
}

uint8_t patternByte(unsigned int i, unsigned int seed)
{
    // The sum is cut to its low 8 bits and 0 is replaced, so the result is never 0. With i = 0 and
    // seed = 3 it is 87 + 7 = 94. The same arguments give the same byte, so padded payloads are
    // repeatable.
    const auto v = static_cast<uint8_t>(i * 151u + seed * 29u + 7u);
    return v == 0 ? 0xA5 : v;
}

// The 14-bit length field of a block, read or written at bytes 9 and 10.
unsigned int readLength(const std::vector<uint8_t>& m)
{
    return QtRtMIDI::convert14To16Bit(static_cast<unsigned short>(m[9] | (m[10] << 8)));
}

void writeLength(std::vector<uint8_t>& m, unsigned int n)
{
    const unsigned short n14 = QtRtMIDI::convert16To14Bit(static_cast<unsigned short>(n));
    m[9] = static_cast<uint8_t>(n14 & 0xFF);
    m[10] = static_cast<uint8_t>(n14 >> 8);
}

uint32_t readCrc(const std::vector<uint8_t>& m)
{
    // Decoded in a copy, so the message stays as received. Five coded bytes yield the four CRC
    // bytes, lowest first, the reverse of what dataMessage writes. The message must hold at least
    // 16 bytes.
    unsigned char bytes[5];
    std::copy(m.begin() + 11, m.begin() + 16, bytes);
    QtRtMIDI::decodeMCoded7(bytes, 5);
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

} // namespace

// m_bootloader is declared ahead of the mutex and the record, so it receives *this before they are
// initialised; its constructor must not call back into the unit.
SimulatedUnit::SimulatedUnit(VirtualMidiBus& bus, VirtualMidiBus::PortPair pair, uint8_t productID,
                             uint8_t sysexID, const std::string& displayName, Version version)
    : m_bus(bus), m_pair(pair), m_bootloader(std::make_unique<SimulatedBootloader>(*this)),
      m_productID(productID & 0x7F), m_version(version)
{
    for (unsigned int i = 0; i < RECORD_SIZE; ++i)
        m_record[i] = patternByte(i, m_productID + sysexID);
    // The mode, ID and name overwrite the pattern, so they have to be set after it.
    m_record[MODE_OFFSET] = 2;
    m_record[SYSEX_ID_OFFSET] = sysexID & 0x7F;
    fillRecord(displayName);
}

// Defined here because the header only forward-declares SimulatedBootloader, and unique_ptr needs
// the complete type to delete it.
SimulatedUnit::~SimulatedUnit() = default;

std::shared_ptr<SimulatedUnit> SimulatedUnit::plugIn(VirtualMidiBus& bus,
                                                     VirtualMidiBus::PortPair pair, uint8_t sysexID,
                                                     const std::string& displayName,
                                                     Version version, uint8_t productID)
{
    auto unit =
        std::make_shared<SimulatedUnit>(bus, pair, productID, sysexID, displayName, version);
    // Messages can arrive from here on, so the unit must be fully built first. It listens on the
    // pair's output and replies on the pair's input.
    bus.attach(pair.output, unit);
    return unit;
}

void SimulatedUnit::fillRecord(const std::string& displayName)
{
    // The whole field is cleared and at most 31 bytes are copied, so a terminating zero remains; a
    // name of 40 bytes keeps its first 31. Takes no lock, as the constructor is its caller.
    std::memset(m_record + NAME_OFFSET, 0, NAME_SIZE);
    std::memcpy(m_record + NAME_OFFSET, displayName.data(),
                std::min<size_t>(displayName.size(), NAME_SIZE - 1));
}

// ---------------------------------------------------------------------------
// State

uint8_t SimulatedUnit::productID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_productID;
}

uint8_t SimulatedUnit::sysexID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record[SYSEX_ID_OFFSET];
}

SimulatedUnit::Version SimulatedUnit::version() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

void SimulatedUnit::setVersion(uint8_t major, uint8_t minor, uint8_t point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = Version{major, minor, point};
}

std::string SimulatedUnit::displayName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const char* name = reinterpret_cast<const char*>(m_record + NAME_OFFSET);
    // The length is bounded because a record put in place by setRecord may fill all 32 bytes
    // without a zero.
    return std::string(name, strnlen(name, NAME_SIZE));
}

uint8_t SimulatedUnit::operatingMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record[MODE_OFFSET];
}

std::vector<uint8_t> SimulatedUnit::record() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<uint8_t>(m_record, m_record + RECORD_SIZE);
}

std::string SimulatedUnit::script() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script;
}

void SimulatedUnit::setRecord(const std::vector<uint8_t>& record)
{
    if (record.size() != RECORD_SIZE)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied unchecked, unlike in takeRecord: the ID is not corrected and a changed mode starts no
    // restart.
    std::copy(record.begin(), record.end(), m_record);
}

void SimulatedUnit::setScript(const std::string& script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = script;
}

unsigned int SimulatedUnit::scriptsStored() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_scriptsStored;
}

SimulatedUnit::Faults SimulatedUnit::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

void SimulatedUnit::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
}

void SimulatedUnit::setRestartDuration(std::chrono::milliseconds duration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restartDuration = duration;
}

void SimulatedUnit::restart(std::chrono::milliseconds silentFor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the earlier deadline, so a second call can shorten the silence as well as extend
    // it.
    m_silentUntil = Clock::now() + silentFor;
}

bool SimulatedUnit::isRestarting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return restartingLocked();
}

bool SimulatedUnit::restartingLocked() const
{
    // The caller must hold m_mutex; code that already holds it must use this and not isRestarting,
    // which would lock it again.
    return Clock::now() < m_silentUntil;
}

void SimulatedUnit::setInBootloader(bool inBootloader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inBootloader = inBootloader;
}

bool SimulatedUnit::inBootloader() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inBootloader;
}

// ---------------------------------------------------------------------------
// Sending

void SimulatedUnit::reply(std::vector<uint8_t> bytes, std::chrono::milliseconds extraDelay)
{
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Silence is tested when the reply is handed over, not when it arrives: a delayed reply
        // already given to the bus is not withdrawn by a later restart.
        if (restartingLocked() || m_faults.silent)
            return;
        delay = m_faults.replyDelay;
    }
    // Called without the lock, so the bus never runs under this unit's mutex. The delays add up: a
    // replyDelay of 50 ms and an extra 200 ms make 250 ms.
    m_bus.sendToEditor(m_pair.input, std::move(bytes), delay + extraDelay);
}

void SimulatedUnit::sendText(const std::string& text)
{
    std::vector<uint8_t> m = frame(sysexID(), {CMD_TEXT, 0x00});
    // Sysex data bytes must stay below 0x80. The replacement is per byte, so a two-byte UTF-8
    // character becomes two question marks.
    for (const char c : text)
        m.push_back(static_cast<uint8_t>(c) < 0x80 ? static_cast<uint8_t>(c) : '?');
    m.push_back(SYSEX_END);
    reply(std::move(m));
}

std::vector<uint8_t> SimulatedUnit::dataMessage(uint8_t sysexID, uint8_t blockType,
                                                const std::vector<uint8_t>& payload)
{
    const auto length = static_cast<unsigned int>(payload.size());
    // MCoded7 adds one byte for each started group of 7, so a 256-byte record becomes 256 + 37 =
    // 293 bytes. The length field holds this coded size, not the payload's.
    unsigned int encoded = length + (length + 6) / 7;
    std::vector<uint8_t> m(BLOCK_HEADER_SIZE + encoded + 1, 0);
    QtRtMIDI::encodeMCoded7(payload.data(), length, m.data() + BLOCK_HEADER_SIZE, encoded);
    const uint8_t head[] = {SYSEX_START,     MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2],
                            sysexID,         CMD_DATA,        blockType};
    // Fills bytes 0 to 6. The length follows at 9 and 10 and the CRC at 11 to 15, while bytes 7
    // and 8 keep the zero the vector was filled with.
    std::copy(std::begin(head), std::end(head), m.begin());
    writeLength(m, encoded);
    // The CRC covers the coded bytes without the header, and is 0 when there are none;
    // takeSettingsBlock checks by the same rule.
    const uint32_t crc =
        encoded > 0 ? QtRtMIDI::calcCRC(m.data() + BLOCK_HEADER_SIZE, encoded, 0xFFFFFFFF) : 0;
    const unsigned char crcBytes[4] = {
        static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
        static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
    unsigned int crcLength = 5;
    // CRC bytes can have their top bit set, so they are coded as well, four bytes into five.
    QtRtMIDI::encodeMCoded7(crcBytes, 4, m.data() + 11, crcLength);
    m.back() = SYSEX_END;
    return m;
}

// ---------------------------------------------------------------------------
// Receiving

void SimulatedUnit::receive(const std::vector<uint8_t>& message)
{
    if (!hasHeader(message))
        return;
    // The ID request is the one message with no address; a name request to
    // unit 3 also has 0x03 in byte 4, but is longer.
    const bool idRequest =
        message.size() == 6 && message[4] == ID_REQUEST && message[5] == SYSEX_END;
    uint8_t id = 0;
    bool bootloader = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (restartingLocked() || m_faults.silent)
            return;
        // The count goes down only for requests that get this far; those arriving during a restart
        // or under the silent fault do not use it up.
        if (idRequest && m_faults.idRequestsIgnored > 0) {
            --m_faults.idRequestsIgnored;
            return;
        }
        // Copied so that the lock is released before the handlers run, as they take it again.
        id = m_record[SYSEX_ID_OFFSET];
        bootloader = m_inBootloader;
    }
    if (idRequest) {
        answerIdRequest();
        return;
    }
    // The length check makes byte 6 readable for the handlers below.
    if (message[4] != id || message.size() < 7)
        return;
    const uint8_t command = message[5];
    // Tested before the bootloader flag, since update messages must get through in both states: to
    // enter the bootloader and to feed it blocks.
    if (command == CMD_UPDATE) {
        m_bootloader->handle(message);
        return;
    }
    if (bootloader)
        return;
    if (command == CMD_NAME_REQ)
        answerNameRequest();
    else if (command == CMD_DATA_REQ && (message[6] == BLOCK_GLOBALS || message[6] == BLOCK_SCRIPT))
        answerDataRequest(message[6]);
    else if (command == CMD_SETTINGS_BLOCK)
        takeSettingsBlock(message);
}

void SimulatedUnit::answerIdRequest()
{
    std::vector<uint8_t> m;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Version v = m_inBootloader ? BOOTLOADER_VERSION : m_version;
        // Major takes 3 bits and minor 4, so 1.1.1 is sent as 0x11 0x01 and a major of 8 would
        // read as 0. The ID response code stands where other messages carry the address.
        m = frame(ID_RESPONSE,
                  {m_productID, static_cast<uint8_t>(((v.major & 7) << 4) | (v.minor & 15)),
                   static_cast<uint8_t>(v.point & 0x7F), m_record[SYSEX_ID_OFFSET], SYSEX_END});
    }
    reply(std::move(m));
}

void SimulatedUnit::answerNameRequest()
{
    // One copy of the faults serves the whole answer, so a setFaults call in between cannot mix
    // two settings.
    const Faults f = faults();
    if (f.noNameAnswer)
        return;
    std::vector<uint8_t> m = frame(sysexID(), {CMD_NAME});
    // Short leaves the message at the 6 bytes from frame, with neither name nor end byte;
    // Unterminated has the name but no end byte.
    if (f.nameForm != Faults::NameForm::Short) {
        m.push_back(0x00);
        for (const char c : displayName())
            m.push_back(static_cast<uint8_t>(c) & 0x7F);
        if (f.nameForm == Faults::NameForm::Normal)
            m.push_back(SYSEX_END);
    }
    reply(std::move(m));
}

void SimulatedUnit::answerDataRequest(uint8_t blockType)
{
    std::vector<uint8_t> payload;
    if (blockType == BLOCK_GLOBALS) {
        payload = record();
    } else {
        const std::string s = script();
        payload.assign(s.begin(), s.end());
    }
    const Faults f = faults();
    // Sent once per request, ahead of all its replies; a count of 2 gives busy 1 and busy 2.
    for (int i = 0; i < f.textBeforeReply; ++i)
        sendText("busy " + std::to_string(i + 1));
    for (auto& m : faultyReplies(sysexID(), blockType, std::move(payload), f))
        reply(std::move(m));
}

// The replies to one data request: the faulty forms that are switched on, and
// the correct message when none is or when it is asked for after them.
std::vector<std::vector<uint8_t>> SimulatedUnit::faultyReplies(uint8_t sysexID, uint8_t blockType,
                                                               std::vector<uint8_t> payload,
                                                               const Faults& f) const
{
    // Pads with pattern bytes first, so the resize below only ever cuts; on its own it would pad
    // with zeros. For a 256-byte record, 300 adds bytes 256 to 299 and 100 keeps the first 100.
    if (f.payloadLength >= 0)
        for (size_t i = payload.size(); i < size_t(f.payloadLength); ++i)
            payload.push_back(patternByte(static_cast<unsigned int>(i), 3));
    if (f.payloadLength >= 0)
        payload.resize(size_t(f.payloadLength));
    // Built after the length change, so the reply sent for thenCorrectReply has the changed length
    // too.
    const std::vector<uint8_t> good = dataMessage(sysexID, blockType, payload);
    std::vector<std::vector<uint8_t>> out;
    if (f.wrongCrc) {
        out.push_back(good);
        // Byte 12 lies in the CRC field. Flipping its lowest bit keeps it below 0x80, so the
        // message stays valid sysex and only the check fails.
        out.back()[12] ^= 0x01;
    }
    if (f.otherSysexID) {
        out.push_back(good);
        // Wraps within 7 bits, so ID 127 becomes 0. The CRC still matches, as it does not cover
        // the header.
        out.back()[4] = (sysexID + 1) & 0x7F;
    }
    if (f.otherBlockType) {
        out.push_back(good);
        out.back()[6] = blockType == BLOCK_GLOBALS ? BLOCK_SCRIPT : BLOCK_GLOBALS;
    }
    if (f.emptyPayload) {
        std::vector<uint8_t> empty = dataMessage(sysexID, blockType, {});
        // The stray byte goes in before the end byte, while the length field still says 0.
        empty.insert(empty.end() - 1, 0x00);
        out.push_back(std::move(empty));
    }
    if (f.oversizedPayload) {
        std::vector<uint8_t> big = payload;
        // 7300 bytes code to 7300 + 1043 = 8343, over 8192 even before the framing. A longer
        // payload is left as it is.
        for (size_t i = big.size(); i < OVERSIZED_PAYLOAD; ++i)
            big.push_back(patternByte(static_cast<unsigned int>(i), 5));
        out.push_back(dataMessage(sysexID, blockType, big));
    }
    if (f.lengthPastEnd) {
        out.push_back(good);
        writeLength(out.back(), readLength(good) + 64);
    }
    // Faults that are on together each add their own message, in the order above.
    if (out.empty() || f.thenCorrectReply)
        out.push_back(good);
    return out;
}

void SimulatedUnit::takeSettingsBlock(const std::vector<uint8_t>& message)
{
    // Must come first: the length and CRC fields are read without further checks. A block that
    // fails any check here is dropped without an answer.
    if (message.size() < BLOCK_HEADER_SIZE + 1)
        return;
    const unsigned int n = readLength(message);
    // Counts the end byte as well; a message longer than its length field says is still accepted.
    if (BLOCK_HEADER_SIZE + n + 1 > message.size())
        return;
    const uint32_t crc =
        n > 0 ? QtRtMIDI::calcCRC(message.data() + BLOCK_HEADER_SIZE, n, 0xFFFFFFFF) : 0;
    if (crc != readCrc(message))
        return;
    std::vector<uint8_t> payload(message.begin() + BLOCK_HEADER_SIZE,
                                 message.begin() + BLOCK_HEADER_SIZE + n);
    // Decoding works in place and the vector is then cut to the decoded size, 293 bytes back to
    // 256 for a record.
    payload.resize(QtRtMIDI::decodeMCoded7(payload.data(), n));
    if (message[6] == BLOCK_GLOBALS)
        takeRecord(payload);
    else if (message[6] == BLOCK_SCRIPT)
        takeScript(payload);
}

void SimulatedUnit::takeRecord(const std::vector<uint8_t>& payload)
{
    // A longer payload is accepted and its first 256 bytes are used.
    if (payload.size() < RECORD_SIZE)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t oldMode = m_record[MODE_OFFSET];
    const uint8_t oldID = m_record[SYSEX_ID_OFFSET];
    std::copy(payload.begin(), payload.begin() + RECORD_SIZE, m_record);
    // An ID above 0x7F could not appear as an address byte, so the unit would become unreachable;
    // the old ID stays in force. A valid new one applies from the next message.
    if (m_record[SYSEX_ID_OFFSET] > 0x7F)
        m_record[SYSEX_ID_OFFSET] = oldID;
    // Byte 255 is the last of the name field (224 + 32 - 1), so the stored name is always
    // terminated.
    m_record[RECORD_SIZE - 1] = 0;
    // Only a changed mode starts the silence; storing a record with the same mode leaves the unit
    // answering.
    if (m_record[MODE_OFFSET] != oldMode)
        m_silentUntil = Clock::now() + m_restartDuration;
}

void SimulatedUnit::takeScript(const std::vector<uint8_t>& payload)
{
    const std::string script(payload.begin(), payload.end());
    {
        // The scope ends the lock before the output is sent, since sendText locks the mutex again
        // through sysexID and reply.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = script;
        ++m_scriptsStored;
    }
    for (const std::string& line : SimulatedScriptRunner::run(script))
        sendText(line);
}
