/*
 * Links the application to one MIDI input and output and speaks the unit's sysex protocol over
 * them. scanPorts fills two parallel index lists, selectPort opens a pair from them, and the
 * link's own messages go out through sendMessage. Input either reaches receiveCB on the service's
 * thread and leaves as signals, or is polled with receiveMessage; getGlobals and getScript switch
 * to polling before they ask and back to the callback afterwards. Settings blocks are built and
 * decoded in the one m_sysexBuffer, so a decoded result lasts until that buffer is used again.
 * Service failures are mostly kept as text in m_errorMessage.
 */
#include "midi/QtRtMIDI.h"

#include "midi/RtMidiBackend.h"
#include "midi/SysexProtocol.h"
#include "transfer/SettingsT.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace SysexProtocol;

// Together these bound waitForBlockReply: ten empty polls of 10 ms each end it after about 100 ms
// without input.
constexpr unsigned int EMPTY_POLLS_PER_WAIT = 10;
constexpr unsigned int POLL_SLEEP_MS = 10;

// One table entry of a CRC-32 that takes the top bit first, with polynomial 0x04C11DB7: n enters
// the top byte and is shifted out over eight steps. For n = 1 seven shifts give 0x80000000, and
// the eighth drops that bit and leaves 0x04C11DB7.
constexpr uint32_t crcEntry(uint32_t n)
{
    uint32_t reg = n << 24;
    for (int bit = 0; bit < 8; ++bit)
        reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : (reg << 1);
    return reg;
}

constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n)
        table[n] = crcEntry(n);
    return table;
}

// A function-local static is built on first use, so a factory can be set before main without
// depending on the order of static initialisation. It starts empty, which makeBackend takes as a
// request for RtMidiBackend.
MidiBackendFactory& backendFactory()
{
    static MidiBackendFactory factory;
    return factory;
}

// Asks for five bytes although it compares four, so that callers may read the unit's ID in byte 4
// without a length check of their own.
bool hasHeader(const std::vector<uint8_t>& m)
{
    return m.size() >= 5 && m[0] == SYSEX_START && m[1] == MANUFACTURER[0] &&
           m[2] == MANUFACTURER[1] && m[3] == MANUFACTURER[2];
}

// Low byte first and without masking. Sysex data bytes must stay below 0x80, so callers pass
// values whose bit 7 is already clear in each of the four bytes, from convert32To28Bit or a
// 0x7F7F7F7F mask.
void putLittleEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

// Filled at compile time, so that it is valid before any link exists and a
// link created while another thread computes a CRC never changes an entry.
std::array<uint32_t, 256> QtRtMIDI::crcTable = makeCrcTable();

QtRtMIDI::QtRtMIDI(QObject* parent) : QObject(parent)
{
    m_backend = makeBackend();
    m_errorMessage = m_backend->startupError();
    std::memset(m_sysexBuffer, 0, sizeof(m_sysexBuffer));
    genCRCTable();
}

QtRtMIDI::~QtRtMIDI()
{
    // Stops the input thread before the object it calls back into goes away.
    m_backend.reset();
}

// Serves the link itself and the side pairs. If the message filter cannot be set, the text is
// recorded and the backend is returned all the same.
std::unique_ptr<MidiBackend> QtRtMIDI::makeBackend()
{
    const MidiBackendFactory& factory = backendFactory();
    std::unique_ptr<MidiBackend> backend =
        factory ? factory(INPUT_PORT_NAME, OUTPUT_PORT_NAME, QUEUE_SIZE_LIMIT)
                : std::make_unique<RtMidiBackend>(INPUT_PORT_NAME, OUTPUT_PORT_NAME,
                                                  QUEUE_SIZE_LIMIT);
    try {
        // RtMidi drops sysex by default, and the protocol's replies are sysex, so the first
        // argument must be false. Timing and active sensing stay filtered, which keeps them out of
        // the polling queue.
        backend->ignoreTypes(false, true, true);
    } catch (const RtMidiError& error) {
        catchError(error);
    }
    return backend;
}

// Affects backends made from now on, side pairs of existing links included; a link keeps the
// backend it has. An empty function brings RtMidiBackend back.
void QtRtMIDI::setBackendFactory(MidiBackendFactory factory)
{
    backendFactory() = std::move(factory);
}

void QtRtMIDI::setSettingsTransferObj(SettingsTransfer* obj)
{
    if (m_settingsTransferObj == obj)
        return;
    m_settingsTransferObj = obj;
    emit settingsTransferObjChanged();
}

// Holds one text, so a later failure replaces an earlier one.
void QtRtMIDI::catchError(const RtMidiError& error)
{
    m_errorMessage = error.getMessage();
}

// ---------------------------------------------------------------------------
// Port handling

void QtRtMIDI::scanPorts(const char* inName, const char* outName)
{
    // Ports that are open stay open during a scan, but the old pair number means nothing in the
    // new list. With m_selectedPair at -1, restoreSelection opens a wanted pair again instead of
    // taking it for the current one.
    m_pairCount = 0;
    m_selectedPair = -1;
    m_inputIndexList.clear();
    m_outputIndexList.clear();
    try {
        if (inName == nullptr || outName == nullptr)
            autoPair();
        else
            namedPair(inName, outName);
    } catch (const RtMidiError& error) {
        catchError(error);
    }
    // autoPair and namedPair read all names they need before adding an index, and add to both
    // lists together. A failure therefore leaves both empty, and the size of either one is the
    // pair count.
    m_pairCount = static_cast<uint32_t>(m_inputIndexList.size());
    emit portListChanged();
}

// The n-th input of a name is paired with the n-th output of the same name.
void QtRtMIDI::autoPair()
{
    const unsigned int inputs = m_backend->inputPortCount();
    const unsigned int outputs = m_backend->outputPortCount();
    std::vector<std::string> inNames(inputs);
    std::vector<std::string> outNames(outputs);
    for (unsigned int i = 0; i < inputs; ++i)
        inNames[i] = m_backend->inputPortName(i);
    for (unsigned int k = 0; k < outputs; ++k)
        outNames[k] = m_backend->outputPortName(k);

    // `before` counts the earlier inputs of the same name, and `seen` the outputs of that name met
    // so far. Inputs A, A, B with outputs A, B, A give the pairs 0-0, 1-2 and 2-1. An input
    // without a partner is left out of the list.
    for (unsigned int i = 0; i < inputs; ++i) {
        const auto before = std::count(inNames.begin(), inNames.begin() + i, inNames[i]);
        long seen = 0;
        for (unsigned int k = 0; k < outputs; ++k) {
            if (outNames[k] == inNames[i] && ++seen == before + 1) {
                m_inputIndexList.push_back(i);
                m_outputIndexList.push_back(k);
                break;
            }
        }
    }
}

// Adds one pair at most: the first port with each name wins, and when either name is not found the
// lists stay empty.
void QtRtMIDI::namedPair(const char* inName, const char* outName)
{
    const std::string wantedIn(inName);
    const std::string wantedOut(outName);
    int in = -1;
    int out = -1;
    for (unsigned int i = 0, n = m_backend->inputPortCount(); i < n && in < 0; ++i)
        if (m_backend->inputPortName(i) == wantedIn)
            in = static_cast<int>(i);
    for (unsigned int k = 0, n = m_backend->outputPortCount(); k < n && out < 0; ++k)
        if (m_backend->outputPortName(k) == wantedOut)
            out = static_cast<int>(k);
    if (in >= 0 && out >= 0) {
        m_inputIndexList.push_back(static_cast<uint32_t>(in));
        m_outputIndexList.push_back(static_cast<uint32_t>(out));
    }
}

// `index` counts pairs of the last scan, not the service's ports. The name is read afresh, and
// BLANK_NAME stands for an index out of range or a failed read.
QString QtRtMIDI::portName(unsigned int index)
{
    if (index >= m_pairCount)
        return QString::fromLatin1(BLANK_NAME);
    try {
        // Ports may have left since the scan, so the stored index is checked against the present
        // count before it is used.
        if (m_inputIndexList[index] >= m_backend->inputPortCount())
            return QString::fromLatin1(BLANK_NAME);
        return QString::fromStdString(m_backend->inputPortName(m_inputIndexList[index]));
    } catch (const RtMidiError& error) {
        catchError(error);
        return QString::fromLatin1(BLANK_NAME);
    }
}

QString QtRtMIDI::outputPortName(unsigned int index)
{
    if (index >= m_pairCount)
        return QString::fromLatin1(BLANK_NAME);
    try {
        if (m_outputIndexList[index] >= m_backend->outputPortCount())
            return QString::fromLatin1(BLANK_NAME);
        return QString::fromStdString(m_backend->outputPortName(m_outputIndexList[index]));
    } catch (const RtMidiError& error) {
        catchError(error);
        return QString::fromLatin1(BLANK_NAME);
    }
}

bool QtRtMIDI::selectPort(unsigned int index)
{
    if (index >= m_pairCount)
        return false;
    // A bad index is refused above with the current pair left alone. From here on the old pair is
    // closed, so when either new port fails to open there is no selection.
    closePort();
    std::string inputName;
    try {
        inputName = m_backend->inputPortName(m_inputIndexList[index]);
        m_backend->openInput(m_inputIndexList[index], VIRTUAL_PORT_NAME);
    } catch (const RtMidiError& error) {
        catchError(error);
        return false;
    }
    try {
        // Stored before the output opens; if that throws, closePort clears it again and closes the
        // input opened above.
        m_openOutputName = m_backend->outputPortName(m_outputIndexList[index]);
        m_backend->openOutput(m_outputIndexList[index], VIRTUAL_PORT_NAME);
    } catch (const RtMidiError& error) {
        catchError(error);
        closePort();
        return false;
    }
    // Set once both ports are open. The names are kept because port numbers can shift when a unit
    // comes or goes, and the later checks look the open ports up by name.
    m_selectedPair = static_cast<int>(index);
    m_openInputName = std::move(inputName);
    return true;
}

// Opens the pair on a backend of its own, so the link's own ports and callback are not touched.
// Returns null for an index outside the last scan or when a port cannot be opened; in the latter
// case m_errorMessage says why.
std::unique_ptr<MidiPortPair> QtRtMIDI::openSidePair(unsigned int index)
{
    if (index >= m_pairCount)
        return nullptr;
    auto pair = std::make_unique<MidiPortPair>(makeBackend());
    if (!pair->open(m_inputIndexList[index], m_outputIndexList[index], VIRTUAL_PORT_NAME,
                    m_errorMessage))
        return nullptr;
    return pair;
}

// Goes straight to the pair, without sendMessage's look at the port list and without clearing an
// older error text first.
bool QtRtMIDI::sendOn(MidiPortPair& pair, std::vector<uint8_t>& message)
{
    return pair.send(message, m_errorMessage);
}

bool QtRtMIDI::receiveOn(MidiPortPair& pair, std::vector<uint8_t>& message)
{
    return pair.receive(message, m_errorMessage);
}

// May be called with one port open or none, as selectPort does after a half-finished open. The
// selection and both names are reset even when closing throws.
void QtRtMIDI::closePort()
{
    m_selectedPair = -1;
    try {
        if (m_backend->isInputOpen())
            m_backend->closeInput();
        if (m_backend->isOutputOpen())
            m_backend->closeOutput();
    } catch (const RtMidiError& error) {
        catchError(error);
    }
    m_openInputName.clear();
    m_openOutputName.clear();
}

// An open port stays "open" after its unit is unplugged; only the list tells.
bool QtRtMIDI::portsReady() const
{
    // The two cheap checks come first, so the service's port list is not read while a port is
    // closed.
    return m_backend->isInputOpen() && m_backend->isOutputOpen() &&
           openPortsListedIn(portNames());
}

// After an exception this returns what was read up to that point. Names beyond it count as
// unlisted for the callers, and m_errorMessage is left as it was.
QtRtMIDI::PortNames QtRtMIDI::portNames() const
{
    PortNames names;
    try {
        for (unsigned int i = 0, n = m_backend->inputPortCount(); i < n; ++i)
            names.inputs.push_back(m_backend->inputPortName(i));
        for (unsigned int k = 0, n = m_backend->outputPortCount(); k < n; ++k)
            names.outputs.push_back(m_backend->outputPortName(k));
    } catch (const RtMidiError&) {
        // A port that left while we read: the next look sees the settled list.
    }
    return names;
}

// Both names must be present. The comparison is by name alone, so the position of a port in the
// list does not matter.
bool QtRtMIDI::openPortsListedIn(const PortNames& names) const
{
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    return listed(names.inputs, m_openInputName) && listed(names.outputs, m_openOutputName);
}

// Not the opposite of portsReady: with no output open this is false too, because a link that was
// closed has not lost its unit.
bool QtRtMIDI::portsGone() const
{
    return m_backend->isOutputOpen() && !openPortsListedIn(portNames());
}

// Only the output is looked up, and only until its name is found: this runs
// before every send.
bool QtRtMIDI::openOutputListed() const
{
    // A failed read ends in false like a missing name, so sendMessage then refuses to send.
    try {
        for (unsigned int k = 0, n = m_backend->outputPortCount(); k < n; ++k)
            if (m_backend->outputPortName(k) == m_openOutputName)
                return true;
    } catch (const RtMidiError&) {
    }
    return false;
}

// Copies the lists, the open pair and the unit's ID, so that a caller may scan or select something
// else and return through restoreSelection.
QtRtMIDI::Selection QtRtMIDI::selection() const
{
    return Selection{m_inputIndexList, m_outputIndexList, m_selectedPair, m_sysexID};
}

void QtRtMIDI::restoreSelection(const Selection& selection)
{
    // Compared before the lists are overwritten below. The same pair number in a different list
    // can mean other ports, so such a pair is opened again, while an unchanged selection keeps its
    // ports open without a break.
    const bool sameList =
        selection.inputs == m_inputIndexList && selection.outputs == m_outputIndexList;
    m_inputIndexList = selection.inputs;
    m_outputIndexList = selection.outputs;
    // Must precede selectPort, which checks its index against this count.
    m_pairCount = static_cast<uint32_t>(m_inputIndexList.size());
    if (selection.openPair < 0)
        closePort();
    else if (selection.openPair != m_selectedPair || !sameList)
        selectPort(static_cast<unsigned int>(selection.openPair));
    // Restored even when the pair could not be opened. The signal follows last, so its receivers
    // already see the complete old state.
    m_sysexID = selection.sysexID;
    if (!sameList)
        emit portListChanged();
}

// ---------------------------------------------------------------------------
// Receiving

void QtRtMIDI::setCallbackMode(bool on)
{
    // RtMidi queues input only while no callback is set, so receiveMessage is of use after a call
    // with false, and the message signals after one with true.
    try {
        if (on)
            m_backend->setCallback(&QtRtMIDI::receiveCB, this);
        else
            m_backend->cancelCallback();
    } catch (const RtMidiError& error) {
        catchError(error);
    }
}

// Runs on the MIDI service's thread: it only sorts the message into a signal.
void QtRtMIDI::receiveCB(double, std::vector<unsigned char>* message, void* userData)
{
    auto* self = static_cast<QtRtMIDI*>(userData);
    if (self == nullptr || message == nullptr)
        return;
    std::vector<uint8_t>& m = *message;
    // Of two-byte messages only program changes pass: C5 07 does, since C5 & F0 is C0, and 90 40
    // does not.
    if (m.size() == 2) {
        if ((m[0] & 0xF0) == 0xC0)
            self->emitIncomingDataSignal(m);
        return;
    }
    if (!hasHeader(m))
        return;
    // The text starts at byte 7, after the seven header bytes, and ends at the closing byte or,
    // when that is missing, at the end of the message. Each byte becomes one character.
    if (m.size() >= 8 && m[5] == CMD_TEXT) {
        QString text;
        for (size_t i = 7; i < m.size() && m[i] != SYSEX_END; ++i)
            text.append(QChar(m[i]));
        self->emitMessageSignal(text);
        return;
    }
    // Sent on whatever ID byte 4 holds; a receiver that wants its own unit's messages has to sort
    // them with isOurZEKSysexMsg or the stricter checks.
    self->emitIncomingDataSignal(m);
}

// Does not wait. False means a closed input, a failure or an empty queue alike; the last shows
// because getMessage empties `message` before it looks.
bool QtRtMIDI::receiveMessage(std::vector<uint8_t>& message)
{
    if (!m_backend->isInputOpen())
        return false;
    try {
        m_backend->getMessage(&message);
    } catch (const RtMidiError& error) {
        catchError(error);
        return false;
    }
    return !message.empty();
}

void QtRtMIDI::flushInput()
{
    if (!m_backend->isInputOpen())
        return;
    // The queue is drained until getMessage leaves the vector empty, so that a reply polled
    // afterwards is not an old one.
    std::vector<uint8_t> message;
    try {
        do {
            m_backend->getMessage(&message);
        } while (!message.empty());
    } catch (const RtMidiError& error) {
        catchError(error);
    }
}

// Emitted on the calling thread, which is the service's own when receiveCB calls; a receiver
// living on another thread needs a queued connection, as Qt's automatic type picks.
void QtRtMIDI::emitIncomingDataSignal(std::vector<uint8_t>& message)
{
    emit midiMessageReceived(message);
}

void QtRtMIDI::emitMessageSignal(QString msg)
{
    emit textMessageReceived(msg);
}

// ---------------------------------------------------------------------------
// Sending

bool QtRtMIDI::sendMessage(std::vector<uint8_t>& message)
{
    // With no port open, the text of the failure that closed it still says why.
    if (!m_backend->isOutputOpen() || message.empty())
        return false;
    // Some services take a send into a vanished port without complaint.
    if (!openOutputListed()) {
        m_errorMessage = PORTS_GONE_TEXT;
        return false;
    }
    // A send that reaches the service has a text of its own, never an older one.
    m_errorMessage.clear();
    try {
        m_backend->sendMessage(message);
    } catch (const RtMidiError& error) {
        catchError(error);
        return false;
    }
    return true;
}

// Null data gives an empty message, which sendMessage refuses with false.
bool QtRtMIDI::sendSysex(unsigned char* data, unsigned int length)
{
    std::vector<uint8_t> message;
    if (data != nullptr)
        message.assign(data, data + length);
    return sendMessage(message);
}

// sendMessage takes a non-const reference, so the bytes need a named vector.
bool QtRtMIDI::sendFixed(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> message(bytes);
    return sendMessage(message);
}

// Writes the first seven bytes, with the current unit's ID in byte 4. The caller adds the body and
// the closing SYSEX_END.
void QtRtMIDI::appendHeader(std::vector<uint8_t>& message, uint8_t command,
                            uint8_t subCommand) const
{
    message.insert(message.end(), {SYSEX_START, MANUFACTURER[0], MANUFACTURER[1],
                                   MANUFACTURER[2], m_sysexID, command, subCommand});
}

// ---------------------------------------------------------------------------
// Message kinds

bool QtRtMIDI::isZEKSysexMsg(std::vector<uint8_t>& message)
{
    return hasHeader(message);
}

// Takes either of the unit's two IDs, whereas the checks below insist on m_sysexID.
bool QtRtMIDI::isOurZEKSysexMsg(std::vector<uint8_t>& message)
{
    return hasHeader(message) && (message[4] == m_sysexID || message[4] == m_altSysexID);
}

// 18 bytes are the 16 bytes ahead of the payload, one byte of payload and the closing byte. This
// sorts by kind alone; length field and checksum are checked in takeDataMessage.
bool QtRtMIDI::isZEKGlobals(std::vector<uint8_t>& message)
{
    return message.size() >= 18 && hasHeader(message) && message[4] == m_sysexID &&
           message[5] == CMD_DATA && message[6] == BLOCK_GLOBALS;
}

bool QtRtMIDI::isZEKScriptData(std::vector<uint8_t>& message)
{
    return message.size() >= 18 && hasHeader(message) && message[4] == m_sysexID &&
           message[5] == CMD_DATA && message[6] == BLOCK_SCRIPT;
}

bool QtRtMIDI::isZEKSysexAck(std::vector<uint8_t>& message)
{
    return message.size() == 11 && hasHeader(message) && message[4] == m_sysexID &&
           message[5] == CMD_ACK;
}

// 17 bytes are the length of a block without payload, as sendSettingsBlock lays it out for length
// 0.
bool QtRtMIDI::isZEKSysexData(std::vector<uint8_t>& message)
{
    return message.size() == 17 && hasHeader(message) && message[4] == m_sysexID &&
           message[5] == CMD_DATA;
}

// CMD_UPDATE is also the command of the messages sent to the unit, so sub-command 0x02 is what
// marks a response.
bool QtRtMIDI::isZEKUpdateResponse(std::vector<uint8_t>& message)
{
    return message.size() == 13 && hasHeader(message) && message[4] == m_sysexID &&
           message[5] == CMD_UPDATE && message[6] == 0x02;
}

bool QtRtMIDI::isPgmChange(std::vector<uint8_t>& message)
{
    return message.size() == 2 && (message[0] & 0xF0) == 0xC0;
}

// Out-of-range values wrap rather than fail: channel 16 goes out as 0 and program 200 as 72.
bool QtRtMIDI::pgmChange(unsigned char channel, unsigned char program)
{
    return sendFixed({static_cast<uint8_t>(0xC0 | (channel & 0x0F)),
                      static_cast<uint8_t>(program & 0x7F)});
}

// Six bytes go in front of what `message` holds; there is no sub-command, and no closing byte is
// added.
void QtRtMIDI::prependDataHeader(std::vector<uint8_t>& message)
{
    const uint8_t header[] = {SYSEX_START,     MANUFACTURER[0], MANUFACTURER[1],
                              MANUFACTURER[2], m_sysexID,       CMD_DATA_HEADER};
    message.insert(message.begin(), std::begin(header), std::end(header));
}

// ---------------------------------------------------------------------------
// Encodings and checksum

void QtRtMIDI::genCRCTable()
{
    // Compares before writing: the table is filled at compile time, so creating a link leaves it
    // untouched while another thread may be reading it.
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t entry = crcEntry(n);
        if (crcTable[n] != entry)
            crcTable[n] = entry;
    }
}

// The register's top byte, combined with the next data byte, picks the table entry. The result is
// inverted, so to carry on over a second piece of the same data pass the complement of the first
// result as seed. No data with seed 0xFFFFFFFF gives 0.
uint32_t QtRtMIDI::calcCRC(const unsigned char* data, unsigned int length, unsigned int seed)
{
    uint32_t reg = seed;
    for (unsigned int i = 0; i < length; ++i)
        reg = (reg << 8) ^ crcTable[((reg >> 24) ^ data[i]) & 0xFF];
    return ~reg;
}

// Packs up to seven bytes behind one header byte that holds their top bits, bit 6 for the first:
// 81 02 becomes 40 01 02. `dstLen` is the capacity on entry and the bytes written on return; false
// means the source did not fit.
bool QtRtMIDI::encodeMCoded7(const unsigned char* src, unsigned int srcLen, unsigned char* dst,
                             unsigned int& dstLen)
{
    const unsigned int capacity = dstLen;
    // The header bits are ORed in one at a time, so the target has to start at zero.
    if (capacity > 0)
        std::memset(dst, 0, capacity);
    dstLen = 0;
    if (srcLen == 0)
        return true;
    if (capacity == 0)
        return false;
    unsigned int header = 0;
    unsigned int i = 0;
    while (i < srcLen) {
        const unsigned int place = i % 7;
        if (place == 0) {
            header = dstLen++;
            if (dstLen >= capacity)
                break;
        }
        dst[dstLen++] = src[i] & 0x7F;
        if (src[i] & 0x80)
            dst[header] |= static_cast<unsigned char>(1u << (6 - place));
        // Counted before the capacity test, so an exact fit succeeds: four bytes into a capacity
        // of five stop here with i at 4.
        ++i;
        if (dstLen >= capacity)
            break;
    }
    return i == srcLen;
}

// Decodes in place: a header byte is read ahead of each group, so writing stays behind reading. 40
// 01 02 becomes 81 02 and the result is 2. A last group may be short.
unsigned int QtRtMIDI::decodeMCoded7(unsigned char* data, unsigned int length)
{
    unsigned int read = 0;
    unsigned int written = 0;
    while (read < length) {
        const unsigned char header = data[read++];
        for (unsigned int place = 0; place < 7 && read < length; ++place) {
            const unsigned char high = (header >> (6 - place)) & 1;
            data[written++] = static_cast<unsigned char>((data[read++] & 0x7F) | (high << 7));
        }
    }
    return written;
}

// Unlike encodeMCoded7, the top bits follow their seven bytes, in byte 7 of each 8-byte group. A
// new group is opened as soon as one is full, so a length divisible by seven ends in a group of
// zeros: 7 bytes give 16, and 512 give 592.
bool QtRtMIDI::encodeBlock(const unsigned char* src, unsigned int length,
                           std::vector<uint8_t>& out)
{
    out.assign(8, 0);
    size_t group = 0;
    unsigned int place = 0;
    for (unsigned int i = 0; i < length; ++i) {
        out[group + place] = src[i] & 0x7F;
        out[group + 7] = static_cast<uint8_t>((out[group + 7] << 1) | (src[i] >> 7));
        if (++place == 7) {
            out.resize(out.size() + 8, 0);
            group += 8;
            place = 0;
        }
    }
    // Moves the bits of a short last group up to where a full group has them, the first at bit 6.
    // A single byte 81 gives 01 in byte 0 and, after a shift by 6, 40 in byte 7.
    if (place > 0)
        out[group + 7] = static_cast<uint8_t>(out[group + 7] << (7 - place));
    return true;
}

// Only whole 8-byte groups are read; a trailing partial group is ignored.
bool QtRtMIDI::decodeBlock(unsigned char* src, unsigned int srcLen, unsigned char* dst,
                           unsigned int& dstLen)
{
    // `dstLen` is the capacity on entry and the bytes written on return. Reaching the capacity
    // returns false even on the last byte, so allow at least one byte more than the data: one
    // group decodes to 7 bytes and needs a capacity of 8.
    const unsigned int capacity = dstLen;
    dstLen = 0;
    if (srcLen == 0)
        return true;
    for (unsigned int group = 0; group + 8 <= srcLen; group += 8) {
        for (unsigned int place = 0; place < 7; ++place) {
            if (dstLen >= capacity)
                return false;
            const bool high = (src[group + 7] & 0x40) != 0;
            dst[dstLen++] = static_cast<unsigned char>(src[group + place] | (high ? 0x80 : 0));
            if (dstLen >= capacity)
                return false;
            // Brings the next byte's top bit to bit 6. This changes `src`, so the same buffer
            // cannot be decoded a second time.
            if (place < 6)
                src[group + 7] = static_cast<unsigned char>(src[group + 7] << 1);
        }
    }
    return true;
}

// Spreads the low 14 bits over two bytes with bit 7 clear; higher bits are lost. 300 is 0x12C and
// becomes 0x22C, sent as 2C 02.
unsigned short QtRtMIDI::convert16To14Bit(unsigned short v)
{
    return static_cast<unsigned short>((v & 0x7F) | ((v & 0x3F80) << 1));
}

// Reverses convert16To14Bit and ignores bit 7 of both bytes: 0x22C gives 0x12C again.
unsigned short QtRtMIDI::convert14To16Bit(unsigned short v)
{
    return static_cast<unsigned short>((v & 0x7F) | ((v >> 1) & 0x3F80));
}

// The same spreading over four bytes. 512 is 0x200 and becomes 0x400; values from 2^28 up lose
// their top four bits.
unsigned int QtRtMIDI::convert32To28Bit(unsigned int v)
{
    return (v & 0x7F) | ((v & 0x3F80) << 1) | ((v & 0x1FC000) << 2) | ((v & 0xFE00000) << 3);
}

unsigned int QtRtMIDI::convert28To32Bit(unsigned int v)
{
    return (v & 0x7F) | ((v >> 1) & 0x3F80) | ((v >> 2) & 0x1FC000) | ((v >> 3) & 0xFE00000);
}

void QtRtMIDI::convertToVector(std::vector<uint8_t>& out, const unsigned char* data,
                               unsigned int length)
{
    out.assign(data, data + length);
}

// ---------------------------------------------------------------------------
// Fixed requests

std::vector<uint8_t> QtRtMIDI::idRequest()
{
    return {SYSEX_START, MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2], 0x03, SYSEX_END};
}

// The ID is an argument rather than m_sysexID, so a unit other than the current one can be asked.
std::vector<uint8_t> QtRtMIDI::nameRequest(unsigned char sysexID)
{
    return {SYSEX_START,  MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2],
            sysexID,      CMD_NAME_REQ,    0x00,            SYSEX_END};
}

bool QtRtMIDI::sendIDReq()
{
    std::vector<uint8_t> message = idRequest();
    return sendMessage(message);
}

bool QtRtMIDI::sendNameReq(unsigned char sysexID)
{
    std::vector<uint8_t> message = nameRequest(sysexID);
    return sendMessage(message);
}

// True says that the request went out, no more; the answer is a CMD_DATA message with the same
// block type, which getGlobals waits for.
bool QtRtMIDI::sendGlobalsReq()
{
    return sendFixed({SYSEX_START, MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2], m_sysexID,
                      CMD_DATA_REQ, BLOCK_GLOBALS, 0x00, 0x00, SYSEX_END});
}

bool QtRtMIDI::sendScriptReq()
{
    return sendFixed({SYSEX_START, MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2], m_sysexID,
                      CMD_DATA_REQ, BLOCK_SCRIPT, 0x00, 0x00, SYSEX_END});
}

// Sub-commands of CMD_UPDATE in this class: 0x00 request, 0x01 data, 0x02 the unit's response,
// 0x03 done, 0x04 cancel.
bool QtRtMIDI::sendUpdateReq()
{
    return sendFixed({SYSEX_START, MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2], m_sysexID,
                      CMD_UPDATE, 0x00, SYSEX_END});
}

bool QtRtMIDI::sendUpdateCancel()
{
    return sendFixed({SYSEX_START, MANUFACTURER[0], MANUFACTURER[1], MANUFACTURER[2], m_sysexID,
                      CMD_UPDATE, 0x04, SYSEX_END});
}

// ---------------------------------------------------------------------------
// Blocks

bool QtRtMIDI::sendSettingsBlock(int blockType, const unsigned char* data, unsigned int length,
                                 bool flag)
{
    // Wipes the buffer that getGlobals' result points into, so `data` must not be that pointer;
    // copy the record first. The payload is encoded before the header is written, because its
    // encoded length and checksum go into the header.
    std::memset(m_sysexBuffer, 0, sizeof(m_sysexBuffer));
    unsigned int encoded = MAX_ENCODED_BLOCK;
    if (!encodeMCoded7(data, length, m_sysexBuffer + BLOCK_HEADER_SIZE, encoded))
        return false;
    unsigned char* b = m_sysexBuffer;
    b[0] = SYSEX_START;
    std::memcpy(b + 1, MANUFACTURER, 3);
    b[4] = m_sysexID;
    b[5] = static_cast<unsigned char>(CMD_SETTINGS_BLOCK | (flag ? 0x08 : 0x00));
    b[6] = static_cast<unsigned char>(blockType & 0x7F);
    b[7] = 0;
    b[8] = 0;
    // The length is that of the encoded payload. 256 bytes encode to 293, which is 0x125 and
    // becomes 0x225, so byte 9 is 25 and byte 10 is 02.
    const unsigned short n14 = convert16To14Bit(static_cast<unsigned short>(encoded));
    b[9] = static_cast<unsigned char>(n14 & 0xFF);
    b[10] = static_cast<unsigned char>(n14 >> 8);
    const uint32_t crc = encoded > 0 ? calcCRC(b + BLOCK_HEADER_SIZE, encoded, 0xFFFFFFFF) : 0;
    const unsigned char crcBytes[4] = {
        static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
        static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
    // Four checksum bytes and their one header byte fill bytes 11 to 15 exactly, right up to the
    // payload.
    unsigned int crcLen = 5;
    encodeMCoded7(crcBytes, 4, b + 11, crcLen);
    b[BLOCK_HEADER_SIZE + encoded] = SYSEX_END;
    return sendSysex(b, BLOCK_HEADER_SIZE + encoded + 1);
}

// Checks a polled message against its real length before any byte of it is
// used; a valid one is decoded in the work buffer from byte 16 on.
bool QtRtMIDI::takeDataMessage(const std::vector<uint8_t>& message, uint8_t blockType,
                               unsigned int& decodedLength)
{
    if (message.size() < 18 || message.size() > SYSEX_BUFFER_SIZE || !hasHeader(message) ||
        message[4] != m_sysexID || message[5] != CMD_DATA || message[6] != blockType)
        return false;
    // From here an earlier result is gone, even if this message then fails its length or checksum.
    // The size check above keeps the copy within the buffer.
    std::memset(m_sysexBuffer, 0, sizeof(m_sysexBuffer));
    std::memcpy(m_sysexBuffer, message.data(), message.size());
    // A claimed length must leave room for the closing byte: in an 18-byte message 1 is accepted,
    // while 2 would take in that byte and is refused.
    const unsigned int n = convert14To16Bit(
        static_cast<unsigned short>(m_sysexBuffer[9] | (m_sysexBuffer[10] << 8)));
    // The payload ends before the closing F7.
    if (BLOCK_HEADER_SIZE + n >= message.size())
        return false;
    unsigned char crcBytes[5];
    std::memcpy(crcBytes, m_sysexBuffer + 11, 5);
    decodeMCoded7(crcBytes, 5);
    const uint32_t received = uint32_t(crcBytes[0]) | (uint32_t(crcBytes[1]) << 8) |
                              (uint32_t(crcBytes[2]) << 16) | (uint32_t(crcBytes[3]) << 24);
    if (n == 0) {
        decodedLength = 0;
        return received == 0;
    }
    // The checksum covers the encoded bytes, so it must be compared before decodeMCoded7
    // overwrites them in place.
    if (calcCRC(m_sysexBuffer + BLOCK_HEADER_SIZE, n, 0xFFFFFFFF) != received)
        return false;
    decodedLength = decodeMCoded7(m_sysexBuffer + BLOCK_HEADER_SIZE, n);
    return true;
}

// Needs polling mode and blocks the calling thread. Returns the decoded length, where 0 is a valid
// empty block, or -1 when time runs out. Messages that are not the wanted block are dropped on the
// way.
int QtRtMIDI::waitForBlockReply(uint8_t blockType)
{
    unsigned int emptyPolls = 0;
    std::vector<uint8_t> message;
    while (true) {
        if (!receiveMessage(message)) {
            QThread::msleep(POLL_SLEEP_MS);
            // The count runs over the whole wait and is not reset by a message that was dropped. A
            // closed or failing input counts as an empty poll as well.
            if (++emptyPolls >= EMPTY_POLLS_PER_WAIT)
                return -1;
            continue;
        }
        unsigned int decoded = 0;
        if (takeDataMessage(message, blockType, decoded))
            return static_cast<int>(decoded);
    }
}

// The result points into m_sysexBuffer, so the caller must not delete it and must copy what it
// needs before the next block is sent or received. Null means that the request failed, no valid
// block came in time or the record was too short.
SettingsT* QtRtMIDI::getGlobals()
{
    // Polling has to be on before the request goes out, or the reply could reach receiveCB instead
    // of the queue.
    setCallbackMode(false);
    SettingsT* result = nullptr;
    if (sendGlobalsReq()) {
        const int length = waitForBlockReply(BLOCK_GLOBALS);
        // A record shorter than 256 bytes is no record; extra bytes are ignored.
        if (length >= static_cast<int>(SettingsT::SIZE))
            result = reinterpret_cast<SettingsT*>(m_sysexBuffer + BLOCK_HEADER_SIZE);
    }
    // Reached after a failure too. The callback is on afterwards, whatever the mode was before the
    // call.
    setCallbackMode(true);
    return result;
}

// An invalid QVariant means that the request failed or no valid block came, whereas an empty
// script gives a valid, empty string.
QVariant QtRtMIDI::getScript()
{
    setCallbackMode(false);
    QVariant result;
    if (sendScriptReq()) {
        const int length = waitForBlockReply(BLOCK_SCRIPT);
        if (length >= 0) {
            const char* text = reinterpret_cast<const char*>(m_sysexBuffer + BLOCK_HEADER_SIZE);
            // The text ends at the first zero byte or, if there is none, at the decoded length, so
            // no terminator is required.
            const auto end = std::find(text, text + length, '\0');
            result = QString::fromUtf8(text, static_cast<qsizetype>(end - text));
        }
    }
    setCallbackMode(true);
    return result;
}

// ---------------------------------------------------------------------------
// Firmware update messages

bool QtRtMIDI::sendUpdateData(unsigned int position, unsigned int length, unsigned char* data)
{
    std::vector<uint8_t> encoded;
    encodeBlock(data, length, encoded);
    const auto encodedLength = static_cast<unsigned int>(encoded.size());
    // Computed over the encoded bytes. The mask clears bit 7 of each byte so that the value can
    // travel as sysex data, which leaves 28 of the 32 bits to compare.
    const uint32_t check = calcCRC(encoded.data(), encodedLength, 0xFFFFFFFF) & 0x7F7F7F7F;

    std::vector<uint8_t> message;
    // 24 is the seven header bytes, four fields of four bytes and the closing byte. A 512-byte
    // block encodes to 592 bytes, so its message has 616.
    message.reserve(24 + encoded.size());
    appendHeader(message, CMD_UPDATE, 0x01);
    putLittleEndian(message, convert32To28Bit(position));
    // Both lengths are sent, before and after encoding: 512 goes out as 00 04 00 00 and 592 as 50
    // 04 00 00.
    putLittleEndian(message, convert32To28Bit(length));
    putLittleEndian(message, convert32To28Bit(encodedLength));
    putLittleEndian(message, check);
    message.insert(message.end(), encoded.begin(), encoded.end());
    message.push_back(SYSEX_END);
    return sendMessage(message);
}

bool QtRtMIDI::sendUpdateDone(unsigned int dataSize, unsigned char majorVersion,
                              unsigned char minorVersion)
{
    std::vector<uint8_t> message;
    appendHeader(message, CMD_UPDATE, 0x03);
    putLittleEndian(message, convert32To28Bit(dataSize));
    // Version numbers are cut to seven bits like any sysex data byte, so 130 would go out as 2.
    message.push_back(majorVersion & 0x7F);
    message.push_back(minorVersion & 0x7F);
    message.push_back(SYSEX_END);
    return sendMessage(message);
}
