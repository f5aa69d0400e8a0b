#include "devices/ConnectedDeviceListModel.h"
#include "midi/SysexProtocol.h"

#include "devices/MidiDevice.h"
#include "devices/PairProbe.h"
#include "midi/QtRtMIDI.h"

#include <QSettings>

#include <algorithm>

const QString ConnectedDeviceListModel::s_scanForDevicesString =
    QStringLiteral("- Scan for Devices -");
const QString ConnectedDeviceListModel::s_bootloaderName = QStringLiteral("Tessaro (bootloader)");

namespace
{

using namespace SysexProtocol;

constexpr uint8_t NONE = 0xFF;
constexpr size_t NAME_START = 7;

bool isNameResponse(std::vector<uint8_t>& message)
{
    return !MidiDevice::isIdResponse(message) && message.size() >= 6 &&
           QtRtMIDI::isZEKSysexMsg(message) && message[5] == CMD_NAME;
}

} // namespace

ConnectedDeviceListModel::ConnectedDeviceListModel(QObject* parent)
    : QAbstractListModel(parent), m_inputPortName(platformInputPortName()),
      m_outputPortName(platformOutputPortName())
{
    const int stored = QSettings().value(QLatin1String(LAST_PRODUCT_SETTING), NO_DEVICE).toInt();
    m_connectedProductID = static_cast<uint8_t>((stored >> 8) & 0xFF);
    m_connectedSysexID = static_cast<uint8_t>(stored & 0xFF);
}

QString ConnectedDeviceListModel::platformInputPortName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("MIDIIN4 (Tessaro)");
#elif defined(Q_OS_APPLE) || defined(Q_OS_DARWIN)
    return QStringLiteral("Tessaro TSR Internal");
#else
    return QString();
#endif
}

QString ConnectedDeviceListModel::platformOutputPortName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("MIDIOUT6 (Tessaro)");
#elif defined(Q_OS_APPLE) || defined(Q_OS_DARWIN)
    return QStringLiteral("Tessaro TSR Internal");
#else
    return QString();
#endif
}

// ---------------------------------------------------------------------------
// Rows

int ConnectedDeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_deviceList.size()) + 1;
}

QVariant ConnectedDeviceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this)
        return QVariant();
    const int row = index.row();
    if (row > m_deviceList.size())
        return QVariant(false);
    if (role == VALUE_ROLE)
        return row == 0 ? SCAN_ROW_VALUE : deviceRef(m_deviceList[row - 1]);
    if (role == Qt::DisplayRole)
        return row == 0 ? s_scanForDevicesString : rowText(m_deviceList[row - 1]);
    if (role == VALID_ROLE)
        return row == 0 || !m_deviceList[row - 1]->versionIsBootloader();
    return QVariant(false);
}

// A unit in its bootloader says so: it answers no name request there, and a
// name kept from before would pass it off as a working unit.
QString ConnectedDeviceListModel::rowText(const MidiDevice* device)
{
    const QString menuName = QString::fromUtf8(device->menuName());
    if (!device->versionIsBootloader())
        return menuName;
    const QString name = device->displayName()[0] != '\0'
                             ? menuName
                             : s_bootloaderName + QStringLiteral(":%1").arg(device->sysexID());
    return tr("%1 - update needed").arg(name);
}

QHash<int, QByteArray> ConnectedDeviceListModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {VALUE_ROLE, "value"}, {VALID_ROLE, "valid"}};
}

bool ConnectedDeviceListModel::connectedUnitInBootloader() const
{
    const MidiDevice* device = currentDevice();
    return m_deviceConnected && device != nullptr && device->versionIsBootloader();
}

QString ConnectedDeviceListModel::connectedUnitName() const
{
    const MidiDevice* device = currentDevice();
    if (!m_deviceConnected || device == nullptr)
        return QString();
    if (device->displayName()[0] != '\0')
        return QString::fromUtf8(device->menuName());
    return tr("The Tessaro with SysEx ID %1").arg(device->sysexID());
}

int ConnectedDeviceListModel::deviceRef(const MidiDevice* device)
{
    return device->productID() * 256 + device->sysexID();
}

// ---------------------------------------------------------------------------
// Properties

void ConnectedDeviceListModel::setDeviceConnected(bool connected)
{
    if (m_deviceConnected == connected)
        return;
    m_deviceConnected = connected;
    emit deviceIsConnected(connected ? m_currentDeviceIndex : -1);
}

QtRtMIDI* ConnectedDeviceListModel::midiObj() const
{
    return m_midiObj;
}

void ConnectedDeviceListModel::setMidiObj(QtRtMIDI* midiObj)
{
    if (m_midiObj == midiObj)
        return;
    m_midiObj = midiObj;
    emit midiObjChanged();
}

void ConnectedDeviceListModel::setNewSysexID(int sysexID)
{
    const bool changed = sysexID != m_newSysexID;
    m_newSysexID = static_cast<uint8_t>(sysexID & 0xFF);
    if (changed)
        emit newSysexIDChanged();
}

MidiDevice* ConnectedDeviceListModel::deviceAt(int index) const
{
    return index >= 0 && index < m_deviceList.size() ? m_deviceList.at(index) : nullptr;
}

MidiDevice* ConnectedDeviceListModel::currentDevice() const
{
    if (m_currentDeviceIndex < 0 || m_currentDeviceIndex >= m_deviceList.size())
        return nullptr;
    return m_deviceList[m_currentDeviceIndex];
}

void ConnectedDeviceListModel::clearProductIDList()
{
    m_productIDList.clear();
}

void ConnectedDeviceListModel::addProductIDToList(int productID)
{
    if (productID >= 0 && productID <= 127)
        m_productIDList.append(productID);
}

bool ConnectedDeviceListModel::isAcceptableProductID(int productID) const
{
    return m_productIDList.isEmpty() || m_productIDList.contains(productID);
}

// ---------------------------------------------------------------------------
// Device search

int ConnectedDeviceListModel::rescanForNewSysexID(int sysexID)
{
    setNewSysexID(sysexID & 0x7F);
    return scanForDevice();
}

int ConnectedDeviceListModel::scanForDevice()
{
    QtRtMIDI* link = m_midiObj;
    if (link == nullptr)
        return connectedRef();
    beginResetModel();
    m_deviceList.clear();
    if (!m_inputPortName.isEmpty() && !m_outputPortName.isEmpty())
        link->scanPorts(m_inputPortName.toLatin1().constData(),
                        m_outputPortName.toLatin1().constData());
    else
        link->scanPorts(nullptr, nullptr);
    probeAllPairs();
    const int chosen = chooseDevice();
    if (chosen >= 0) {
        connectTo(chosen);
    } else {
        setConnectedIDs(NONE, NONE);
        disconnectLink();
        m_currentDeviceIndex = -1;
        emit deviceIsConnected(-1);
    }
    m_firstScan = false;
    endResetModel();
    emit scanFinished(int(m_deviceList.size()), int(link->portCount()));
    return m_deviceConnected ? connectedRef() : NO_DEVICE;
}

// Every pair is asked at the same time; what each one yielded is then taken
// pair by pair, in the order it arrived, so that the list and the names come
// out as they would with the pairs asked one after another. The polling of a
// pair goes on after an answer, to catch its name and further units there.
void ConnectedDeviceListModel::probeAllPairs()
{
    struct Answer {
        MidiDevice* device;                // an accepted ID response
        std::vector<uint8_t> nameResponse; // or a name response
    };
    std::vector<std::vector<Answer>> answers(m_midiObj->portCount());
    PairProbe probe(*m_midiObj);
    probe.run([&](unsigned int pair, std::vector<uint8_t>& message) {
        if (MidiDevice::isIdResponse(message)) {
            if (!isAcceptableProductID(message[5]))
                return false;
            // A data byte with its top bit set is no SysEx ID: a record of it
            // would address every request to a non-MIDI byte.
            if (message[8] >= 0x80)
                return true;
            MidiDevice* device = makeDevice(message, pair);
            answers[pair].push_back({device, {}});
            probe.send(pair, QtRtMIDI::nameRequest(device->sysexID()));
        } else if (isNameResponse(message)) {
            answers[pair].push_back({nullptr, message});
        }
        return true;
    });
    for (const std::vector<Answer>& pairAnswers : answers) {
        for (const Answer& answer : pairAnswers) {
            if (answer.device)
                m_deviceList.append(answer.device);
            else
                takeNameResponse(answer.nameResponse);
        }
    }
}

MidiDevice* ConnectedDeviceListModel::makeDevice(const std::vector<uint8_t>& idResponse,
                                                 unsigned int pairIndex)
{
    auto* device = new MidiDevice(idResponse[5], idResponse[8], this);
    device->setMidiObj(m_midiObj);
    device->setVersionByte(idResponse[6], idResponse[7]);
    device->setDeviceIndex(pairIndex);
    // The firmware update finds the unit again in or out of its bootloader:
    // its row changes with it.
    connect(device, &MidiDevice::versionChanged, this, [this, device] {
        const int row = int(m_deviceList.indexOf(device)) + 1;
        if (row > 0)
            emit dataChanged(index(row), index(row));
    });
    return device;
}

// The name runs from byte 7 to the first F7, or to the end of a response that
// has none; a response too short to hold a name gives an empty one.
void ConnectedDeviceListModel::takeNameResponse(const std::vector<uint8_t>& message)
{
    QByteArray name;
    for (size_t i = NAME_START; i < message.size() && message[i] != SYSEX_END; ++i)
        name.append(static_cast<char>(message[i]));
    for (MidiDevice* device : std::as_const(m_deviceList))
        if (device->sysexID() == message[4])
            device->setDisplayName(name.constData());
}

// Position in the list of the unit to connect to, or -1 for none.
int ConnectedDeviceListModel::chooseDevice()
{
    if (m_deviceList.isEmpty())
        return -1;
    m_currentDeviceIndex = -1;
    for (int i = 0; i < m_deviceList.size(); ++i) {
        const MidiDevice* d = m_deviceList[i];
        if (d->productID() != m_connectedProductID)
            continue;
        if (m_firstScan) {
            if (d->sysexID() == m_connectedSysexID)
                return i;
        } else if (m_connectedSysexID != NONE &&
                   (d->sysexID() == m_connectedSysexID || d->sysexID() == m_newSysexID)) {
            // Found again under the ID it was just given: the ID is consumed,
            // and connecting announces the changed connectedSysexID.
            if (d->sysexID() == m_newSysexID) {
                m_newSysexID = NONE;
                emit newSysexIDChanged();
                // The remembered unit follows its new address, or the next
                // start would look for it under the old one.
                QSettings().setValue(QLatin1String(LAST_PRODUCT_SETTING),
                                     deviceRef(d));
            }
            return i;
        }
    }
    return m_deviceList.size() == 1 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Connecting

int ConnectedDeviceListModel::findDevice(int deviceRefInt) const
{
    const int productID = (deviceRefInt >> 8) & 0xFF;
    const int sysexID = deviceRefInt & 0xFF;
    for (int i = 0; i < m_deviceList.size(); ++i)
        if (m_deviceList[i]->productID() == productID && m_deviceList[i]->sysexID() == sysexID)
            return i;
    return -1;
}

// A unit whose pair cannot be opened is not connected; its IDs stay, so that
// it is still the unit looked for.
bool ConnectedDeviceListModel::connectTo(int index)
{
    const MidiDevice* device = m_deviceList[index];
    m_currentDeviceIndex = index;
    setConnectedIDs(device->productID(), device->sysexID());
    QtRtMIDI* link = m_midiObj;
    if (link == nullptr || !link->selectPort(device->deviceIndex())) {
        connectFailed();
        return false;
    }
    link->setSysexID(m_connectedSysexID);
    m_deviceConnected = true;
    emit deviceIsConnected(index);
    return true;
}

void ConnectedDeviceListModel::connectFailed()
{
    disconnectLink();
    m_currentDeviceIndex = -1;
    emit deviceIsConnected(-1);
}

void ConnectedDeviceListModel::deviceLost()
{
    if (!m_deviceConnected)
        return;
    connectFailed();
}

void ConnectedDeviceListModel::disconnectLink()
{
    if (QtRtMIDI* link = m_midiObj)
        link->closePort();
    m_deviceConnected = false;
}

void ConnectedDeviceListModel::setConnectedIDs(uint8_t productID, uint8_t sysexID)
{
    if (m_connectedProductID != productID) {
        m_connectedProductID = productID;
        emit connectedProductIDChanged();
    }
    if (m_connectedSysexID != sysexID) {
        m_connectedSysexID = sysexID;
        emit connectedSysexIDChanged();
    }
}

int ConnectedDeviceListModel::connectedRef() const
{
    return m_connectedProductID * 256 + m_connectedSysexID;
}

bool ConnectedDeviceListModel::connectToDevice(int deviceRefInt)
{
    // Without a link nothing can be connected; the remembered unit is kept.
    if (m_midiObj == nullptr) {
        m_deviceConnected = false;
        emit deviceIsConnected(-1);
        return false;
    }
    const int index = findDevice(deviceRefInt);
    bool connected = false;
    if (index >= 0) {
        connected = connectTo(index);
    } else {
        setConnectedIDs(NONE, NONE);
        disconnectLink();
        emit deviceIsConnected(-1);
    }
    QSettings().setValue(QLatin1String(LAST_PRODUCT_SETTING), connectedRef());
    return connected;
}

bool ConnectedDeviceListModel::connectToDeviceForFirmwareUpdate(int deviceRefInt)
{
    QtRtMIDI* link = m_midiObj;
    const int index = findDevice(deviceRefInt);
    if (link == nullptr || index < 0)
        return false;
    const MidiDevice* device = m_deviceList[index];
    m_currentDeviceIndex = index;
    m_connectedSysexID = device->sysexID();
    if (!link->selectPort(device->deviceIndex())) {
        connectFailed();
        return false;
    }
    link->setSysexID(device->sysexID());
    m_deviceConnected = true;
    emit deviceIsConnected(index);
    return true;
}

int ConnectedDeviceListModel::getStartupDevice() const
{
    // The connected (or remembered) unit itself comes first, so that with
    // several units of one product the start-up keeps the one the scan chose.
    const int own = findDevice(connectedRef());
    if (m_connectedProductID != NONE && m_connectedSysexID != NONE && own >= 0)
        return deviceRef(m_deviceList[own]);
    if (m_connectedProductID != NONE)
        for (const MidiDevice* d : m_deviceList)
            if (d->productID() == m_connectedProductID && d->sysexID() != NONE)
                return deviceRef(d);
    for (const MidiDevice* d : m_deviceList)
        if (d->productID() != NONE && d->sysexID() != NONE)
            return deviceRef(d);
    return NO_DEVICE;
}
