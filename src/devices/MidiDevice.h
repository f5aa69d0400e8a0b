#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class QtRtMIDI;

// The editor's record of one unit found on the MIDI ports: its IDs, names,
// firmware version and the port pair it answered on.
class MidiDevice : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned int NAME_SIZE = 32;
    static constexpr unsigned int MENU_NAME_SIZE = 36;
    // Longest part of the name kept in the menu text, so that ":127" still fits.
    static constexpr unsigned int MENU_NAME_KEEP = 27;

    MidiDevice(unsigned char productID, unsigned char sysexID, QObject* parent = nullptr);

    QtRtMIDI* midiObj() const;
    void setMidiObj(QtRtMIDI* midiObj);

    unsigned char productID() const { return m_productID; }
    void setProductID(unsigned char productID);
    unsigned char sysexID() const { return m_sysexID; }
    void setSysexID(unsigned char sysexID);

    void setDisplayName(const char* name);
    const char* displayName() const { return m_displayName; }
    const char* menuName() const { return m_menuName; }

    unsigned char majorVersion() const { return m_majorVersion; }
    unsigned char minorVersion() const { return m_minorVersion; }
    unsigned char pointVersion() const { return m_pointVersion; }
    void setMajorVersion(unsigned char value) { m_majorVersion = value; }
    void setMinorVersion(unsigned char value) { m_minorVersion = value; }
    void setPointVersion(unsigned char value) { m_pointVersion = value; }
    // Takes major and minor from the version byte of an ID response.
    void setVersionByte(unsigned char versionByte, unsigned char pointVersion);

    unsigned int deviceIndex() const { return m_deviceIndex; }
    void setDeviceIndex(unsigned int index) { m_deviceIndex = index; }

    Q_INVOKABLE QString versionString() const;
    bool versionIsBootloader() const;
    // Finds the unit again (e.g. after a restart) on its own port pair, or
    // else on the lowest pair where its IDs answer, and refreshes its version
    // and pair; the pair it answered on stays open.
    bool updateVersion();

signals:
    // The recorded firmware version changed (e.g. the unit entered its bootloader).
    void versionChanged();

public:
    // True for a 10-byte ID response (F0 00 01 5B 04 ...); the last byte is not checked.
    static bool isIdResponse(std::vector<uint8_t>& message);

private:
    // A link destroyed before the record leaves this null instead of dangling.
    QPointer<QtRtMIDI> m_midiObj;
    unsigned char m_productID = 0xFF;
    unsigned char m_sysexID = 0xFF;
    char m_displayName[NAME_SIZE] = {};
    char m_menuName[MENU_NAME_SIZE] = {};
    unsigned char m_majorVersion = 0;
    unsigned char m_minorVersion = 0;
    unsigned char m_pointVersion = 0;
    unsigned int m_deviceIndex = 0;
};
