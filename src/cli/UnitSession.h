#pragma once

#include "cli/CliError.h"
#include "devices/ConnectedDeviceListModel.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "transfer/CppInterface.h"
#include "transfer/SettingsTransfer.h"

#include <QJsonObject>
#include <QString>

class MidiDevice;

// The editor's objects wired as the main window wires them: one device link,
// the device list, the transfers, the global settings and the updater.
class UnitSession
{
public:
    UnitSession();

    // Scans the ports; NoUnit when nothing answers.
    CliError scan();
    // Scans and connects to the unit `wanted` names (a name or a SysEx ID), or
    // by default to the one the editor remembers, else the only one found.
    CliError connect(const QString& wanted);

    MidiDevice* unit() const { return m_devices.currentDevice(); }
    QtRtMIDI& link() { return m_link; }
    ConnectedDeviceListModel& devices() { return m_devices; }
    SettingsTransfer& transfer() { return m_transfer; }
    CppInterface& globals() { return m_globals; }
    FirmwareUpdate& firmware() { return m_firmware; }

    QJsonObject describe(const MidiDevice* device);
    // "Name" (SysEx ID n), for messages.
    static QString label(const MidiDevice* device);
    static QString productName(const MidiDevice* device);

private:
    CliError choose(const QString& wanted, int& deviceRef) const;
    QString unitNames() const;
    CliError noUnit() const;

    QtRtMIDI m_link;
    ConnectedDeviceListModel m_devices;
    SettingsTransfer m_transfer;
    CppInterface m_globals;
    FirmwareUpdate m_firmware;
};
