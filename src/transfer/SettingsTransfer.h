#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QQmlEngine;
class QtRtMIDI;
struct SettingsT;

// Passes the unit's script and global settings between the interface and the device link.
class SettingsTransfer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QtRtMIDI* midiObj READ midiObj WRITE setMidiObj NOTIFY midiObjChanged)
    // The longest script the editor lets through, in bytes sent.
    Q_PROPERTY(int maxScriptLength READ maxScriptLength CONSTANT)

public:
    explicit SettingsTransfer(QObject* parent = nullptr);

    static SettingsTransfer* s_instance;
    static void registerSingleton(QQmlEngine* engine);

    QtRtMIDI* midiObj() const;
    int maxScriptLength() const;
    void setMidiObj(QtRtMIDI* midiObj);

    Q_INVOKABLE QVariant receiveScript();
    Q_INVOKABLE bool sendScript(QString scriptStr);
    Q_INVOKABLE bool sendSettings();
    // Why the last transfer failed, when the link can tell (the unit's ports
    // are gone); empty otherwise.
    Q_INVOKABLE QString failureReason() const;

    SettingsT* receiveGlobals();
    bool sendGlobals(SettingsT* settings);

signals:
    void midiObjChanged();

private:
    // The link belongs to a window that may close before this object goes:
    // held weakly, so that it is never used after that, and a new link at the
    // same address still counts as a change.
    QPointer<QtRtMIDI> m_midiObj;
};
