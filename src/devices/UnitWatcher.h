#pragma once

#include "midi/QtRtMIDI.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class ConnectedDeviceListModel;
class FirmwareUpdate;
Q_MOC_INCLUDE("devices/ConnectedDeviceListModel.h")
Q_MOC_INCLUDE("firmware/FirmwareUpdate.h")

// Notices units being unplugged and plugged in again by looking at the port
// list (names only, never asking a unit) while the link is idle: a connected
// unit whose ports vanish is disconnected at once; when ports appear and no
// unit is connected, it rescans (again on the next few looks while none
// answers) and reconnects to the unit it lost.
class UnitWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConnectedDeviceListModel* deviceList READ deviceList WRITE setDeviceList)
    Q_PROPERTY(FirmwareUpdate* firmwareUpdate READ firmwareUpdate WRITE setFirmwareUpdate)
    Q_PROPERTY(int interval READ interval WRITE setInterval)

public:
    static constexpr int DEFAULT_INTERVAL_MS = 1000;
    static constexpr int NO_DEVICE = 0xFFFF;
    // Looks after ports appeared that scan again while no unit answered: a
    // unit's ports can show before it has started.
    static constexpr int RESCANS_AFTER_PLUG = 3;

    explicit UnitWatcher(QObject* parent = nullptr);

    ConnectedDeviceListModel* deviceList() const;
    void setDeviceList(ConnectedDeviceListModel* model);
    FirmwareUpdate* firmwareUpdate() const;
    void setFirmwareUpdate(FirmwareUpdate* updater);
    int interval() const { return m_timer.interval(); }
    void setInterval(int ms) { m_timer.setInterval(ms); }

    // Takes the port list as it is now as the starting point and begins to
    // look at it every interval.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // One look at the port list, as each tick makes; also called right after
    // an exchange failed, so that a vanished unit shows at once.
    Q_INVOKABLE void check();

signals:
    void unitDisconnected(QString name);
    void unitConnected(QString name);

private:
    bool updateRunning() const;
    bool portsAppeared(const QtRtMIDI::PortNames& now) const;
    void rememberConnectedUnit();
    void loseUnit();
    void reconnect();
    QtRtMIDI* link() const;

    QPointer<ConnectedDeviceListModel> m_deviceList;
    QPointer<FirmwareUpdate> m_firmwareUpdate;
    QTimer m_timer;
    QtRtMIDI::PortNames m_lastNames;
    // The unit last seen connected, looked for again when ports appear.
    int m_rememberedRef = NO_DEVICE;
    QString m_rememberedName;
    int m_rescansLeft = 0;
};
