#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class QQmlEngine;
class QtRtMIDI;
struct SettingsT;

// Passes the unit's script and global settings between the interface and the device link.
class SettingsTransfer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QtRtMIDI* midiObj READ midiObj WRITE setMidiObj NOTIFY midiObjChanged)

public:
    explicit SettingsTransfer(QObject* parent = nullptr);

    static SettingsTransfer* s_instance;
    static void registerSingleton(QQmlEngine* engine);

    QtRtMIDI* midiObj() const { return m_midiObj; }
    void setMidiObj(QtRtMIDI* midiObj);

    Q_INVOKABLE QVariant receiveScript();
    Q_INVOKABLE bool sendScript(QString scriptStr);
    Q_INVOKABLE bool sendSettings();

    SettingsT* receiveGlobals();
    bool sendGlobals(SettingsT* settings);

signals:
    void midiObjChanged();

private:
    QtRtMIDI* m_midiObj = nullptr;
};
