#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class MidiDevice;
class QtRtMIDI;
Q_MOC_INCLUDE("devices/MidiDevice.h")
Q_MOC_INCLUDE("midi/QtRtMIDI.h")

// Finds the units on the MIDI ports, lists them for the device selector,
// remembers the last one connected and connects the device link to a unit.
class ConnectedDeviceListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(
        bool deviceConnected READ deviceConnected WRITE setDeviceConnected NOTIFY deviceIsConnected)
    Q_PROPERTY(QtRtMIDI* midiObj READ midiObj WRITE setMidiObj NOTIFY midiObjChanged)
    Q_PROPERTY(int connectedProductID READ connectedProductID NOTIFY connectedProductIDChanged)
    Q_PROPERTY(int connectedSysexID READ connectedSysexID NOTIFY connectedSysexIDChanged)
    Q_PROPERTY(int newSysexID READ newSysexID WRITE setNewSysexID NOTIFY newSysexIDChanged)
    Q_PROPERTY(QString inputPortName READ inputPortName WRITE setInputPortName)
    Q_PROPERTY(QString outputPortName READ outputPortName WRITE setOutputPortName)

public:
    static const QString s_scanForDevicesString;
    static constexpr const char* LAST_PRODUCT_SETTING = "zektsr_lastproduct";
    static constexpr int NO_DEVICE = 0xFFFF;
    static constexpr int SCAN_ROW_VALUE = -1;
    static constexpr int VALUE_ROLE = Qt::UserRole;
    // False for a unit in its bootloader: usable only for the firmware update.
    static constexpr int VALID_ROLE = Qt::UserRole + 1;
    static const QString s_bootloaderName;
    // How long a unit takes to come back after its settings were written.
    static constexpr int SETTINGS_RESCAN_DELAY_MS = 2000;

    explicit ConnectedDeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool connectToDevice(int deviceRefInt);
    Q_INVOKABLE bool connectToDeviceForFirmwareUpdate(int deviceRefInt);
    Q_INVOKABLE int getStartupDevice() const;
    Q_INVOKABLE int scanForDevice();
    // Scans after the connected unit was given `sysexID`, so that it is found
    // again under that address; what scanForDevice returns.
    Q_INVOKABLE int rescanForNewSysexID(int sysexID);
    Q_INVOKABLE MidiDevice* currentDevice() const;
    Q_INVOKABLE void clearProductIDList();
    Q_INVOKABLE void addProductIDToList(int productID);
    // True while the connected unit is in its bootloader.
    Q_INVOKABLE bool connectedUnitInBootloader() const;
    // The connected unit as a sentence may name it: its menu name, or what
    // it is when it has told no name (a bootloader answers no name request).
    Q_INVOKABLE QString connectedUnitName() const;
    // Whether the last scan listed the unit `deviceRefInt`.
    Q_INVOKABLE bool isListed(int deviceRefInt) const { return findDevice(deviceRefInt) >= 0; }
    // The connected unit's ports have left the system: closes the link and
    // reports not connected, but keeps its IDs so that a rescan finds it again.
    void deviceLost();

    bool isAcceptableProductID(int productID) const;

    // The units of the last scan, in the order of the rows after the scan row.
    int deviceCount() const { return int(m_deviceList.size()); }
    MidiDevice* deviceAt(int index) const;

    bool deviceConnected() const { return m_deviceConnected; }
    void setDeviceConnected(bool connected);
    QtRtMIDI* midiObj() const;
    void setMidiObj(QtRtMIDI* midiObj);
    int connectedProductID() const { return m_connectedProductID; }
    int connectedSysexID() const { return m_connectedSysexID; }
    int newSysexID() const { return m_newSysexID; }
    void setNewSysexID(int sysexID);
    QString inputPortName() const { return m_inputPortName; }
    void setInputPortName(const QString& name) { m_inputPortName = name; }
    QString outputPortName() const { return m_outputPortName; }
    void setOutputPortName(const QString& name) { m_outputPortName = name; }

    static int deviceRef(const MidiDevice* device);
    static QString rowText(const MidiDevice* device);
    // The unit's port names on this platform, which a new model looks for.
    // Where they differ from system to system they are empty: every pair is probed.
    static QString platformInputPortName();
    static QString platformOutputPortName();

signals:
    void deviceIsConnected(int deviceRef);
    void midiObjChanged();
    void connectedProductIDChanged();
    void connectedSysexIDChanged();
    void newSysexIDChanged();
    // A scan has ended: `unitsFound` units answered on `pairsProbed` port pairs.
    void scanFinished(int unitsFound, int pairsProbed);

private:
    void probeAllPairs();
    MidiDevice* makeDevice(const std::vector<uint8_t>& idResponse, unsigned int pairIndex);
    void takeNameResponse(const std::vector<uint8_t>& message);
    int chooseDevice();
    int findDevice(int deviceRefInt) const;
    bool connectTo(int index);
    void connectFailed();
    void disconnectLink();
    void setConnectedIDs(uint8_t productID, uint8_t sysexID);
    int connectedRef() const;

    QString m_inputPortName;
    QString m_outputPortName;
    // Held through a QPointer: the link may be destroyed before the model.
    QPointer<QtRtMIDI> m_midiObj;
    QList<int> m_productIDList;
    QList<MidiDevice*> m_deviceList;
    bool m_deviceConnected = false;
    int m_currentDeviceIndex = -1;
    uint8_t m_connectedProductID = 0xFF;
    uint8_t m_connectedSysexID = 0xFF;
    uint8_t m_newSysexID = 0xFF;
    bool m_firstScan = true;
};
