#pragma once

#include "transfer/SettingsT.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class SettingsTransfer;

// The editor's copy of the unit's global settings, field by field for the
// interface, and the arithmetic of device references.
class CppInterface : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned int SCRIPT_BUFFER_SIZE = 6913;

    explicit CppInterface(QObject* parent = nullptr);

    Q_INVOKABLE int deviceRefGetProductId(int deviceRef) const;
    Q_INVOKABLE int deviceRefGetSysexId(int deviceRef) const;
    Q_INVOKABLE int deviceRefSetProductId(int deviceRef, int productId) const;
    Q_INVOKABLE int deviceRefSetSysexId(int deviceRef, int sysexId) const;
    Q_INVOKABLE QString displayName() const;
    Q_INVOKABLE void setDisplayName(QString newDisplayName);
    Q_INVOKABLE int operatingMode() const;
    // The modes' names, indexed by their values.
    Q_INVOKABLE static QStringList operatingModeNames();
    Q_INVOKABLE void setOperatingMode(int operatingMode);
    Q_INVOKABLE QString script() const;
    Q_INVOKABLE void setScript(QString newScript);
    Q_INVOKABLE int sysexId() const;
    Q_INVOKABLE void setSysexId(int newSysexId);
    Q_INVOKABLE bool readGlobals();
    Q_INVOKABLE bool writeGlobals();

    SettingsTransfer* settingsTransfer() const;
    void setSettingsTransfer(SettingsTransfer* settingsTransfer);
    const SettingsT& globals() const { return m_globals; }

private:
    SettingsT m_globals = {};
    char m_script[SCRIPT_BUFFER_SIZE] = {};
    // Cleared when the transfer object goes away with its engine.
    QPointer<SettingsTransfer> m_settingsTransfer;
};
