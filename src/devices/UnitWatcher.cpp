#include "devices/UnitWatcher.h"

#include "devices/ConnectedDeviceListModel.h"
#include "devices/MidiDevice.h"
#include "firmware/FirmwareUpdate.h"

#include <algorithm>

namespace
{

// True when some name occurs more often in `now` than in `before`.
bool gainedName(const std::vector<std::string>& before, const std::vector<std::string>& now)
{
    return std::any_of(now.begin(), now.end(), [&](const std::string& name) {
        return std::count(now.begin(), now.end(), name) >
               std::count(before.begin(), before.end(), name);
    });
}


} // namespace

UnitWatcher::UnitWatcher(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(DEFAULT_INTERVAL_MS);
    connect(&m_timer, &QTimer::timeout, this, &UnitWatcher::check);
}

ConnectedDeviceListModel* UnitWatcher::deviceList() const
{
    return m_deviceList;
}

void UnitWatcher::setDeviceList(ConnectedDeviceListModel* model)
{
    m_deviceList = model;
}

FirmwareUpdate* UnitWatcher::firmwareUpdate() const
{
    return m_firmwareUpdate;
}

void UnitWatcher::setFirmwareUpdate(FirmwareUpdate* updater)
{
    m_firmwareUpdate = updater;
}

QtRtMIDI* UnitWatcher::link() const
{
    return m_deviceList ? m_deviceList->midiObj() : nullptr;
}

void UnitWatcher::start()
{
    if (QtRtMIDI* midi = link())
        m_lastNames = midi->portNames();
    if (m_deviceList && m_deviceList->deviceConnected())
        rememberConnectedUnit();
    m_timer.start();
}

void UnitWatcher::stop()
{
    m_timer.stop();
}

bool UnitWatcher::updateRunning() const
{
    return m_firmwareUpdate && m_firmwareUpdate->state() != FirmwareUpdate::Idle;
}

void UnitWatcher::check()
{
    QtRtMIDI* midi = link();
    if (midi == nullptr)
        return;
    if (updateRunning()) {
        // A unit restarting into its bootloader or out of it may leave the
        // list for a while; only ports lost while blocks flow end the update.
        if (m_firmwareUpdate->state() == FirmwareUpdate::Sending &&
            m_deviceList->deviceConnected() && midi->portsGone())
            loseUnit();
        return;
    }
    const QtRtMIDI::PortNames now = midi->portNames();
    const bool appeared = portsAppeared(now);
    m_lastNames = now;
    if (m_deviceList->deviceConnected()) {
        if (midi->openPortsListedIn(now))
            rememberConnectedUnit();
        else
            loseUnit();
        return;
    }
    if (appeared) {
        m_rescansLeft = RESCANS_AFTER_PLUG;
        reconnect();
    } else if (m_rescansLeft > 0) {
        --m_rescansLeft;
        reconnect();
    }
}

bool UnitWatcher::portsAppeared(const QtRtMIDI::PortNames& now) const
{
    return gainedName(m_lastNames.inputs, now.inputs) ||
           gainedName(m_lastNames.outputs, now.outputs);
}

void UnitWatcher::rememberConnectedUnit()
{
    const MidiDevice* device = m_deviceList->currentDevice();
    if (device == nullptr)
        return;
    const int ref = ConnectedDeviceListModel::deviceRef(device);
    const QString name = QString::fromUtf8(device->displayName());
    // A unit in its bootloader answers with no name: keep the one we knew.
    if (!name.isEmpty())
        m_rememberedName = name;
    else if (ref != m_rememberedRef || m_rememberedName.isEmpty())
        m_rememberedName = QStringLiteral("Tessaro");
    m_rememberedRef = ref;
}

void UnitWatcher::loseUnit()
{
    rememberConnectedUnit();
    if (m_firmwareUpdate)
        m_firmwareUpdate->unitDisconnected();
    m_deviceList->deviceLost();
    // The list without the unit is what its return is measured against.
    if (QtRtMIDI* midi = link())
        m_lastNames = midi->portNames();
    emit unitDisconnected(m_rememberedName);
}

void UnitWatcher::reconnect()
{
    m_deviceList->scanForDevice();
    // A scan among several units takes the remembered one only while the
    // list model still holds its IDs; the watcher's own memory covers the rest.
    if (!m_deviceList->deviceConnected() && m_rememberedRef != NO_DEVICE &&
        m_deviceList->isListed(m_rememberedRef))
        m_deviceList->connectToDevice(m_rememberedRef);
    if (QtRtMIDI* midi = link())
        m_lastNames = midi->portNames();
    if (!m_deviceList->deviceConnected())
        return;
    m_rescansLeft = 0;
    rememberConnectedUnit();
    emit unitConnected(m_rememberedName);
}
