/*
 * Finds the units on the MIDI ports, picks one and describes units for messages and JSON. The
 * list, the script transfer and the updater all share m_link, and the globals go through
 * m_transfer, so one open connection serves them all. connect() scans by itself and needs no
 * scan() before it; after it succeeds, unit() is the connected unit.
 */
#include "cli/UnitSession.h"

#include "devices/MidiDevice.h"

#include <QRegularExpression>

UnitSession::UnitSession()
{
    m_devices.setMidiObj(&m_link);
    m_transfer.setMidiObj(&m_link);
    m_globals.setSettingsTransfer(&m_transfer);
    m_firmware.setMidiObj(&m_link);
}

CliError UnitSession::scan()
{
    m_devices.scanForDevice();
    return m_devices.deviceCount() == 0 ? noUnit() : CliError::none();
}

CliError UnitSession::noUnit() const
{
    // The link's own message is added in brackets only if there is one.
    const QString reason = m_link.getErrorMessage();
    return {ExitCode::NoUnit, QStringLiteral("No unit found on the MIDI ports%1")
                                  .arg(reason.isEmpty() ? QString()
                                                        : QStringLiteral(" (%1)").arg(reason))};
}

CliError UnitSession::connect(const QString& wanted)
{
    const int connectedByScan = m_devices.scanForDevice();
    if (m_devices.deviceCount() == 0)
        return noUnit();
    int deviceRef = connectedByScan;
    // The scan's own pick stands only when no unit was asked for. A `wanted` unit is looked up
    // even if the scan already settled on another.
    if (!wanted.isEmpty() || connectedByScan == ConnectedDeviceListModel::NO_DEVICE) {
        const CliError error = choose(wanted, deviceRef);
        if (error.failed())
            return error;
    }
    // As the editor does when a unit is chosen: connect and remember it.
    if (!m_devices.connectToDevice(deviceRef) || !m_link.portsReady())
        return {ExitCode::ExchangeFailed,
                QStringLiteral("Could not open the ports of %1").arg(label(unit()))};
    return CliError::none();
}

// Sets `deviceRef` on success only. Needs the list from a scan that found at least one unit.
CliError UnitSession::choose(const QString& wanted, int& deviceRef) const
{
    // connect() comes here without a name only when the scan settled on no unit, so the user has
    // to choose.
    if (wanted.isEmpty())
        return {ExitCode::BadInput,
                QStringLiteral("%1 units found (%2); choose one with --unit")
                    .arg(m_devices.deviceCount())
                    .arg(unitNames())};
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Digits alone are read as a SysEx ID: "12" means ID 12 and does not match a unit named 12,
    // while "12a" is a name. Names must match exactly, including case.
    const bool byId = digits.match(wanted).hasMatch();
    if (byId && wanted.toInt() > 127)
        return {ExitCode::BadInput,
                QStringLiteral("--unit %1: a SysEx ID lies in 0 to 127").arg(wanted)};
    QList<MidiDevice*> matches;
    for (int i = 0; i < m_devices.deviceCount(); ++i) {
        MidiDevice* device = m_devices.deviceAt(i);
        const bool match = byId ? device->sysexID() == wanted.toInt()
                                : QString::fromUtf8(device->displayName()) == wanted;
        if (match)
            matches << device;
    }
    if (matches.isEmpty())
        return {ExitCode::NoUnit,
                QStringLiteral("No unit %1 found; found: %2")
                    .arg(byId ? QStringLiteral("with SysEx ID %1").arg(wanted)
                              : QStringLiteral("named '%1'").arg(wanted),
                         unitNames())};
    // Two units can share a name or an ID, and taking the first could address the wrong one, so
    // more than one match is refused.
    if (matches.size() > 1)
        return {ExitCode::BadInput,
                QStringLiteral("%1 units match '%2'; choose one by its SysEx ID with --unit")
                    .arg(matches.size())
                    .arg(wanted)};
    deviceRef = ConnectedDeviceListModel::deviceRef(matches.first());
    return CliError::none();
}

QString UnitSession::unitNames() const
{
    QStringList names;
    for (int i = 0; i < m_devices.deviceCount(); ++i)
        names << label(m_devices.deviceAt(i));
    return names.join(QStringLiteral(", "));
}

QString UnitSession::productName(const MidiDevice* device)
{
    const unsigned int id = device->productID();
    // The product ID comes from the unit, so it is checked against the table's size before it is
    // used as an index.
    return id < FirmwareUpdate::DEVICE_COUNT ? QString::fromLatin1(FirmwareUpdate::DEVICE_ID_NAME[id])
                                             : QStringLiteral("???");
}

// Accepts null, unlike productName() and describe(), so error messages can use it when no unit is
// current. A unit without a name goes by its product, with "(bootloader)" added in that state.
QString UnitSession::label(const MidiDevice* device)
{
    if (!device)
        return QStringLiteral("the unit");
    QString name = QString::fromUtf8(device->displayName());
    if (name.isEmpty())
        name = device->versionIsBootloader() ? QStringLiteral("%1 (bootloader)").arg(productName(device))
                                             : productName(device);
    return QStringLiteral("'%1' (SysEx ID %2)").arg(name).arg(device->sysexID());
}

QJsonObject UnitSession::describe(const MidiDevice* device)
{
    // The same index selects the unit's input and output port on the link.
    const unsigned int pair = device->deviceIndex();
    return QJsonObject{
        {"name", QString::fromUtf8(device->displayName())},
        {"sysexId", device->sysexID()},
        {"product", productName(device)},
        {"productId", device->productID()},
        {"firmware", device->versionString()},
        {"bootloader", device->versionIsBootloader()},
        {"needsUpdate", FirmwareUpdate::firmwareIsOutdated(device)},
        {"inputPort", m_link.portName(pair)},
        {"outputPort", m_link.outputPortName(pair)},
    };
}
