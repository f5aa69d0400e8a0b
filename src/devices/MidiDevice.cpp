#include "devices/MidiDevice.h"

#include "devices/PairProbe.h"
#include "midi/QtRtMIDI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Copies at most size - 1 bytes of `name`, then fills the rest with NUL.
void copyName(char* dst, unsigned int size, const char* name)
{
    std::memset(dst, 0, size);
    if (name != nullptr)
        std::strncpy(dst, name, size - 1);
}

} // namespace

MidiDevice::MidiDevice(unsigned char productID, unsigned char sysexID, QObject* parent)
    : QObject(parent)
{
    setProductID(productID);
    setSysexID(sysexID);
}

QtRtMIDI* MidiDevice::midiObj() const
{
    return m_midiObj;
}

void MidiDevice::setMidiObj(QtRtMIDI* midiObj)
{
    m_midiObj = midiObj;
}

void MidiDevice::setProductID(unsigned char productID)
{
    if (productID < 0x80)
        m_productID = productID;
}

void MidiDevice::setSysexID(unsigned char sysexID)
{
    if (sysexID < 0x80 || sysexID == 0xFF)
        m_sysexID = sysexID;
}

void MidiDevice::setDisplayName(const char* name)
{
    copyName(m_displayName, NAME_SIZE, name);
    copyName(m_menuName, NAME_SIZE, name);
    const size_t keep = std::min<size_t>(std::strlen(m_menuName), MENU_NAME_KEEP);
    char* suffix = m_menuName + keep;
    const size_t room = MENU_NAME_SIZE - keep;
    if (m_sysexID >= 0x80)
        std::snprintf(suffix, room, ": - ");
    else
        std::snprintf(suffix, room, ":%u", static_cast<unsigned int>(m_sysexID));
}

void MidiDevice::setVersionByte(unsigned char versionByte, unsigned char pointVersion)
{
    const unsigned char major = (versionByte >> 4) & 0x07;
    const unsigned char minor = versionByte & 0x0F;
    const bool changed =
        major != m_majorVersion || minor != m_minorVersion || pointVersion != m_pointVersion;
    m_majorVersion = major;
    m_minorVersion = minor;
    m_pointVersion = pointVersion;
    if (changed)
        emit versionChanged();
}

QString MidiDevice::versionString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_majorVersion).arg(m_minorVersion).arg(m_pointVersion);
}

bool MidiDevice::versionIsBootloader() const
{
    return m_majorVersion == 7 && m_minorVersion == 15 && m_pointVersion == 127;
}

bool MidiDevice::isIdResponse(std::vector<uint8_t>& message)
{
    return message.size() == 10 && QtRtMIDI::isZEKSysexMsg(message) && message[4] == 0x04;
}

bool MidiDevice::updateVersion()
{
    QtRtMIDI* link = m_midiObj;
    if (link == nullptr)
        return false;
    link->scanPorts(nullptr, nullptr);
    std::vector<std::vector<uint8_t>> answers(link->portCount());
    PairProbe probe(*link);
    // The unit's own pair counts first: another unit may answer to the same
    // IDs on another pair (two fresh units share one), and its version is not
    // this unit's. Failing that (the unit came back on other ports), the
    // lowest pair that answers counts, as when the pairs are asked in turn;
    // -1 while a pair that would count first may still answer.
    const unsigned int ownPair = m_deviceIndex;
    const auto answeredPair = [&]() -> int {
        if (ownPair < answers.size()) {
            if (!answers[ownPair].empty())
                return int(ownPair);
            if (probe.polling(ownPair))
                return -1;
        }
        for (unsigned int p = 0; p < answers.size(); ++p) {
            if (!answers[p].empty())
                return int(p);
            if (probe.polling(p))
                return -1;
        }
        return -1;
    };
    probe.run(
        [&](unsigned int pair, std::vector<uint8_t>& message) {
            if (!isIdResponse(message) || message[5] != m_productID || message[8] != m_sysexID)
                return true;
            answers[pair] = message;
            return false;
        },
        [&] { return answeredPair() >= 0; });

    const int answered = answeredPair();
    if (answered < 0) {
        // As after asking the pairs in turn, the last one that could be asked stays open.
        for (unsigned int p = probe.pairCount(); p-- > 0;) {
            if (probe.asked(p)) {
                link->selectPort(p);
                break;
            }
        }
        return false;
    }
    setVersionByte(answers[answered][6], answers[answered][7]);
    m_deviceIndex = static_cast<unsigned int>(answered);
    link->selectPort(m_deviceIndex);
    return true;
}
