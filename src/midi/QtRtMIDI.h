#pragma once

#include "midi/MidiBackend.h"
#include "midi/MidiPortPair.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SettingsTransfer;
struct SettingsT;

Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_MOC_INCLUDE("transfer/SettingsTransfer.h")

// The device link: one MIDI port pair to the units, the SysEx frame, its
// encodings and checksum, and the requests and transfers built on them.
class QtRtMIDI : public QObject {
    Q_OBJECT
    Q_PROPERTY(SettingsTransfer* settingsTransferObj READ settingsTransferObj WRITE
                   setSettingsTransferObj NOTIFY settingsTransferObjChanged)

public:
    static constexpr const char* INPUT_PORT_NAME = "VXEditor In";
    static constexpr const char* OUTPUT_PORT_NAME = "VXEditor Out";
    static constexpr const char* VIRTUAL_PORT_NAME = "VXEditor MIDI";
    static constexpr const char* BLANK_NAME = "";

    static constexpr unsigned int QUEUE_SIZE_LIMIT = 100;
    static constexpr unsigned int SYSEX_BUFFER_SIZE = 8192;
    // Largest encoded payload of one block: header (16) + payload + F7 fit the buffer.
    static constexpr unsigned int MAX_ENCODED_BLOCK = SYSEX_BUFFER_SIZE - 17;

    // The error text of a send to a unit whose ports left the system's list.
    static constexpr const char* PORTS_GONE_TEXT = "the unit's MIDI ports are gone";

    // The system's port list as names, in port order: cheap to read, and what
    // tells a unit's arrival or departure without asking any unit.
    struct PortNames {
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        bool operator==(const PortNames& other) const
        {
            return inputs == other.inputs && outputs == other.outputs;
        }
        bool operator!=(const PortNames& other) const { return !(*this == other); }
    };

    explicit QtRtMIDI(QObject* parent = nullptr);
    ~QtRtMIDI() override;

    // Decides the backend of every link created afterwards; empty restores RtMidi.
    static void setBackendFactory(MidiBackendFactory factory);

    SettingsTransfer* settingsTransferObj() const { return m_settingsTransferObj; }
    void setSettingsTransferObj(SettingsTransfer* obj);

    // Port handling
    void scanPorts(const char* inName, const char* outName);
    Q_INVOKABLE unsigned int portCount() const { return m_pairCount; }
    QString portName(unsigned int index);
    // The same for the output port of pair `index`.
    QString outputPortName(unsigned int index);
    bool selectPort(unsigned int index);
    void closePort();
    // Both ports open and both still in the system's list.
    bool portsReady() const;
    // The pair opened by the last selectPort, -1 when none is (or after a new scan).
    int selectedPair() const { return m_selectedPair; }

    // The pair list, the open pair and the address in use, so that a probe
    // of other ports can put the link back exactly as it found it.
    struct Selection {
        std::vector<uint32_t> inputs;
        std::vector<uint32_t> outputs;
        int openPair = -1;
        uint8_t sysexID = 0;
    };
    Selection selection() const;
    void restoreSelection(const Selection& selection);
    // Opens pair `index` on ports of its own, beside the link's pair, in
    // polling mode, so that several pairs can be asked at once. Null, with the
    // error message kept, when it cannot be opened; closed when destroyed.
    std::unique_ptr<MidiPortPair> openSidePair(unsigned int index);
    // Sending and receiving on such a pair; errors are kept as the link's.
    bool sendOn(MidiPortPair& pair, std::vector<uint8_t>& message);
    bool receiveOn(MidiPortPair& pair, std::vector<uint8_t>& message);
    // The service's text for the last failure; a send that reached an open
    // port clears it.
    Q_INVOKABLE QString getErrorMessage() const { return QString::fromStdString(m_errorMessage); }
    // Why the preferred MIDI service could not be opened; empty when it was.
    Q_INVOKABLE QString startupError() const
    {
        return QString::fromStdString(m_backend->startupError());
    }
    PortNames portNames() const;
    // True when a pair is open and its ports are both in `names`.
    bool openPortsListedIn(const PortNames& names) const;
    // A pair is open, but its ports have left the system's list.
    bool portsGone() const;
    bool init() { return true; }

    // Receiving
    void setCallbackMode(bool on);
    static void receiveCB(double timeStamp, std::vector<unsigned char>* message, void* userData);
    bool receiveMessage(std::vector<uint8_t>& message);
    void flushInput();
    void emitIncomingDataSignal(std::vector<uint8_t>& message);
    void emitMessageSignal(QString msg);

    // Sending
    bool sendMessage(std::vector<uint8_t>& message);
    bool sendSysex(unsigned char* data, unsigned int length);

    // Address and message kinds
    void setSysexID(unsigned char id) { m_sysexID = id; }
    unsigned char sysexID() const { return m_sysexID; }
    void setAltSysexID(unsigned char id) { m_altSysexID = id; }
    static bool isZEKSysexMsg(std::vector<uint8_t>& message);
    bool isOurZEKSysexMsg(std::vector<uint8_t>& message);
    bool isZEKGlobals(std::vector<uint8_t>& message);
    bool isZEKScriptData(std::vector<uint8_t>& message);
    bool isZEKSysexAck(std::vector<uint8_t>& message);
    bool isZEKSysexData(std::vector<uint8_t>& message);
    bool isZEKUpdateResponse(std::vector<uint8_t>& message);
    static bool isPgmChange(std::vector<uint8_t>& message);
    bool pgmChange(unsigned char channel, unsigned char program);
    void prependDataHeader(std::vector<uint8_t>& message);

    // Encodings and checksum
    static void genCRCTable();
    static uint32_t calcCRC(const unsigned char* data, unsigned int length, unsigned int seed);
    static bool encodeMCoded7(const unsigned char* src, unsigned int srcLen, unsigned char* dst,
                              unsigned int& dstLen);
    static unsigned int decodeMCoded7(unsigned char* data, unsigned int length);
    static bool encodeBlock(const unsigned char* src, unsigned int length,
                            std::vector<uint8_t>& out);
    static bool decodeBlock(unsigned char* src, unsigned int srcLen, unsigned char* dst,
                            unsigned int& dstLen);
    static unsigned short convert16To14Bit(unsigned short value);
    static unsigned short convert14To16Bit(unsigned short value);
    static unsigned int convert32To28Bit(unsigned int value);
    static unsigned int convert28To32Bit(unsigned int value);
    static void convertToVector(std::vector<uint8_t>& out, const unsigned char* data,
                                unsigned int length);
    static const uint32_t* crcTableEntries() { return crcTable.data(); }

    // Identity exchange
    static std::vector<uint8_t> idRequest();
    static std::vector<uint8_t> nameRequest(unsigned char sysexID);
    bool sendIDReq();
    bool sendNameReq(unsigned char sysexID);

    // Blocks, globals and script
    bool sendSettingsBlock(int blockType, const unsigned char* data, unsigned int length,
                           bool flag);
    bool sendGlobalsReq();
    SettingsT* getGlobals();
    bool sendScriptReq();
    QVariant getScript();

    // Firmware update
    bool sendUpdateReq();
    bool sendUpdateData(unsigned int position, unsigned int length, unsigned char* data);
    bool sendUpdateDone(unsigned int dataSize, unsigned char majorVersion,
                        unsigned char minorVersion);
    bool sendUpdateCancel();

signals:
    void midiMessageReceived(std::vector<uint8_t> message);
    void portListChanged();
    void settingsTransferObjChanged();
    void textMessageReceived(QString msg);

private:
    std::unique_ptr<MidiBackend> makeBackend();
    bool sendFixed(std::initializer_list<uint8_t> bytes);
    void appendHeader(std::vector<uint8_t>& message, uint8_t command, uint8_t subCommand) const;
    void catchError(const RtMidiError& error);
    // Polls for a valid data message of `blockType`; its decoded length, or -1.
    int waitForBlockReply(uint8_t blockType);
    bool takeDataMessage(const std::vector<uint8_t>& message, uint8_t blockType,
                         unsigned int& decodedLength);
    void autoPair();
    void namedPair(const char* inName, const char* outName);
    bool openOutputListed() const;

    static std::array<uint32_t, 256> crcTable;

    std::unique_ptr<MidiBackend> m_backend;
    SettingsTransfer* m_settingsTransferObj = nullptr;
    uint32_t m_pairCount = 0;
    std::vector<uint32_t> m_inputIndexList;
    std::vector<uint32_t> m_outputIndexList;
    std::string m_errorMessage;
    int m_selectedPair = -1;
    // Names of the open pair's ports, as listed when they were opened.
    std::string m_openInputName;
    std::string m_openOutputName;
    uint8_t m_sysexID = 0;
    uint8_t m_altSysexID = 0xFF;
    unsigned char m_sysexBuffer[SYSEX_BUFFER_SIZE];
};
