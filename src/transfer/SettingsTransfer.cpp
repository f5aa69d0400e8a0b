/*
 * Forwards script and global settings transfers to the MIDI link given to setMidiObj and does no
 * MIDI work itself. With no link set, or after the link has been destroyed, receives return an
 * empty value or null and sends return false.
 */
#include "transfer/SettingsTransfer.h"

#include "midi/QtRtMIDI.h"
#include "transfer/ScriptLimits.h"
#include "transfer/SettingsT.h"


SettingsTransfer* SettingsTransfer::s_instance = nullptr;

SettingsTransfer::SettingsTransfer(QObject* parent) : QObject(parent) {}

int SettingsTransfer::maxScriptLength() const
{
    return ScriptLimits::MAX_LENGTH;
}

QtRtMIDI* SettingsTransfer::midiObj() const
{
    return m_midiObj;
}

void SettingsTransfer::setMidiObj(QtRtMIDI* midiObj)
{
    if (m_midiObj == midiObj)
        return;
    m_midiObj = midiObj;
    emit midiObjChanged();
    if (m_midiObj != nullptr)
        m_midiObj->setSettingsTransferObj(this);
}

QVariant SettingsTransfer::receiveScript()
{
    if (m_midiObj == nullptr)
        return QVariant();
    return m_midiObj->getScript();
}

bool SettingsTransfer::sendScript(QString scriptStr)
{
    if (m_midiObj == nullptr)
        return false;
    // One byte comes out per UTF-16 code unit, with "?" for what Latin-1 lacks, so
    // scriptStr.size() is the byte count too.
    const QByteArray bytes = scriptStr.toLatin1();
    return m_midiObj->sendSettingsBlock(4, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                        static_cast<unsigned int>(scriptStr.size()), false);
}

QString SettingsTransfer::failureReason() const
{
    if (m_midiObj != nullptr && m_midiObj->portsGone())
        return QString::fromLatin1(QtRtMIDI::PORTS_GONE_TEXT);
    return QString();
}

bool SettingsTransfer::sendSettings()
{
    return false;
}

SettingsT* SettingsTransfer::receiveGlobals()
{
    if (m_midiObj == nullptr)
        return nullptr;
    return m_midiObj->getGlobals();
}

bool SettingsTransfer::sendGlobals(SettingsT* settings)
{
    if (m_midiObj == nullptr || settings == nullptr)
        return false;
    // The whole record goes out, reserved bytes included, so settings should start from
    // receiveGlobals() to keep the unit's own bytes.
    return m_midiObj->sendSettingsBlock(0, reinterpret_cast<const unsigned char*>(settings),
                                        SettingsT::SIZE, false);
}
