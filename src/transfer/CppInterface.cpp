/*
 * Holds a local copy of the unit's settings and exchanges it with the unit through a
 * SettingsTransfer. Setters change only this copy; writeGlobals sends it and readGlobals replaces
 * it as a whole, including unsent edits. The script lives in a separate buffer that neither of
 * them touches. Out-of-range numbers are ignored and overlong text is cut, without an error to the
 * caller.
 */
#include "transfer/CppInterface.h"

#include "transfer/SettingsTransfer.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace
{

// Text of a NUL-padded field, up to its first NUL, read as UTF-8.
QString fieldText(const char* field, size_t size)
{
    // strnlen stops at the field's end, so a field without a NUL isn't read past.
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

// Latin-1 of `text` into the field, NUL-padded; the last byte is always NUL.
void setField(char* field, size_t size, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // Clearing first removes the tail of a longer old text. Copying at most size - 1 bytes keeps
    // the final NUL, so the script buffer of 6913 holds up to 6912.
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), std::min<size_t>(size_t(bytes.size()), size - 1));
}

} // namespace

CppInterface::CppInterface(QObject* parent) : QObject(parent) {}

SettingsTransfer* CppInterface::settingsTransfer() const
{
    return m_settingsTransfer;
}

void CppInterface::setSettingsTransfer(SettingsTransfer* settingsTransfer)
{
    m_settingsTransfer = settingsTransfer;
}

int CppInterface::deviceRefGetProductId(int deviceRef) const
{
    return (deviceRef >> 8) & 0xFF;
}

int CppInterface::deviceRefGetSysexId(int deviceRef) const
{
    return deviceRef & 0xFF;
}

// The product id sits in bits 8 to 15 and the sysex id in bits 0 to 7. Setting product 2 in 0x0105
// gives 0x05 | 0x0200 = 0x0205. Only the id's low seven bits are kept, so 130 also becomes 2.
int CppInterface::deviceRefSetProductId(int deviceRef, int productId) const
{
    return (deviceRef & 0xFF) | ((productId & 0x7F) << 8);
}

int CppInterface::deviceRefSetSysexId(int deviceRef, int sysexId) const
{
    return (deviceRef & 0xFF00) | (sysexId & 0x7F);
}

QString CppInterface::displayName() const
{
    return fieldText(reinterpret_cast<const char*>(m_globals.displayName), SettingsT::NAME_SIZE);
}

void CppInterface::setDisplayName(QString newDisplayName)
{
    setField(reinterpret_cast<char*>(m_globals.displayName), SettingsT::NAME_SIZE, newDisplayName);
}

int CppInterface::operatingMode() const
{
    return m_globals.operatingMode;
}

QStringList CppInterface::operatingModeNames()
{
    return {QStringLiteral("Merge/Thru"), QStringLiteral("USB MIDI"), QStringLiteral("Python Script")};
}

void CppInterface::setOperatingMode(int operatingMode)
{
    if (operatingMode >= SettingsT::MergeThru && operatingMode <= SettingsT::PythonScript)
        m_globals.operatingMode = static_cast<uint8_t>(operatingMode);
}

QString CppInterface::script() const
{
    return fieldText(m_script, SCRIPT_BUFFER_SIZE);
}

void CppInterface::setScript(QString newScript)
{
    setField(m_script, SCRIPT_BUFFER_SIZE, newScript);
}

int CppInterface::sysexId() const
{
    return m_globals.sysexID;
}

void CppInterface::setSysexId(int newSysexId)
{
    // Checked before narrowing, as 256 would otherwise turn into 0.
    if (newSysexId >= 0 && newSysexId <= 127)
        m_globals.sysexID = static_cast<uint8_t>(newSysexId);
}

bool CppInterface::readGlobals()
{
    // The pointer is null before a transfer is set and again once that object is destroyed.
    if (m_settingsTransfer == nullptr)
        return false;
    const SettingsT* received = m_settingsTransfer->receiveGlobals();
    // On failure the local copy keeps its previous values.
    if (received == nullptr)
        return false;
    std::memcpy(&m_globals, received, sizeof(m_globals));
    return true;
}

bool CppInterface::writeGlobals()
{
    if (m_settingsTransfer == nullptr)
        return false;
    return m_settingsTransfer->sendGlobals(&m_globals);
}
