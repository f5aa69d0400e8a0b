#pragma once

#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

// Lets the interface tests plug simulated units into the virtual bus, make
// them misbehave, and read what they hold; also resets the per-user state.
class FirmwareUpdate;

class UnitControl : public QObject {
    Q_OBJECT

public:
    explicit UnitControl(QObject* parent = nullptr);
    ~UnitControl() override;

    VirtualMidiBus& bus() { return m_bus; }

    // Returns the unit's number for the calls below. `version` as "1.1.1".
    Q_INVOKABLE int plugIn(int sysexID, const QString& name,
                           const QString& version = QStringLiteral("1.1.1"));
    Q_INVOKABLE void unplug(int unit);
    Q_INVOKABLE void unplugAll();
    // As a pulled cable: the unit's ports leave the list and the editor's
    // connections to them die; plugging it back lists the same ports again.
    Q_INVOKABLE void pullCable(int unit);
    Q_INVOKABLE void plugBackIn(int unit);

    Q_INVOKABLE QString script(int unit) const;
    Q_INVOKABLE void setScript(int unit, const QString& script);
    Q_INVOKABLE int scriptsStored(int unit) const;
    Q_INVOKABLE QString displayName(int unit) const;
    Q_INVOKABLE int sysexID(int unit) const;
    Q_INVOKABLE int operatingMode(int unit) const;
    Q_INVOKABLE QString version(int unit) const;
    Q_INVOKABLE void sendText(int unit, const QString& text);

    // The unit restarts into its bootloader, as after an unfinished update.
    Q_INVOKABLE void enterBootloader(int unit);
    // Unit faults: "silent", "emptyPayload"; bootloader faults:
    // "neverEnter", "positionPastEnd", "rejectImage", "dropUpdateDone",
    // "neverAnswerBlocks", "slowStart" (the new firmware answers 1.5 s late).
    Q_INVOKABLE void setFault(int unit, const QString& fault, bool on);
    Q_INVOKABLE int cancelsReceived(int unit) const;
    Q_INVOKABLE bool updateInstalled(int unit) const;
    // Number of messages the editor has sent since the last clear.
    Q_INVOKABLE int sentCount() const;
    Q_INVOKABLE void clearSent();
    // The editor's next send fails, as a port that went away does.
    Q_INVOKABLE void failNextSend();
    // Every send of the update block at byte `position` fails, until unplugAll.
    Q_INVOKABLE void failBlockSend(int position);
    Q_INVOKABLE void waitIdle();
    // The updater the window uses; its waits are shortened so that a silent
    // unit is given up quickly.
    void setUpdater(FirmwareUpdate* updater);
    // Until unplugAll, the updater's bootloader checks (or its wait for a
    // block's answer) last a minute, so that an update stays in "Entering
    // bootloader" (or on a block) until the test cancels it.
    Q_INVOKABLE void holdBootloaderChecks();
    Q_INVOKABLE void holdBlockAnswerWait();

    Q_INVOKABLE void forgetRememberedUnit();
    Q_INVOKABLE int rememberedUnit() const;
    Q_INVOKABLE void removeLibrary();
    // A folder where the library file belongs: every save then fails.
    Q_INVOKABLE void blockLibrary();
    // Links made from now on use the system's MIDI service with neither an
    // ALSA sequencer nor a JACK server to reach; false (and nothing changed)
    // where this machine has a sequencer. useBus() goes back to the bus.
    Q_INVOKABLE bool useSystemMidiWithoutService();
    Q_INVOKABLE void useBus();
    Q_INVOKABLE QString libraryText() const;
    // Files in a temporary folder of the test program's own.
    Q_INVOKABLE QUrl tempFile(const QString& name) const;
    Q_INVOKABLE bool writeFile(const QUrl& file, const QString& text) const;
    Q_INVOKABLE QString readFile(const QUrl& file) const;
    // Drops the files on the window at (x, y), as a file manager does:
    // drag enter, move and drop events; true when the drop was accepted.
    Q_INVOKABLE bool dropFiles(QObject* window, qreal x, qreal y, const QList<QUrl>& files) const;
    // Whether the lock beside the library file exists.
    Q_INVOKABLE bool libraryLockExists() const;
    // A path beside the library file, and what a file there holds.
    Q_INVOKABLE QString scratchPath(const QString& fileName) const;
    Q_INVOKABLE QString fileText(const QString& path) const;

    // The first object under `root` named `name`, through both the object
    // and the visual tree (popups keep their content in the latter).
    Q_INVOKABLE QObject* find(QObject* root, const QString& name) const;

private:
    SimulatedUnit* unitAt(int unit) const;
    static QString libraryPath();

    void shortenUpdaterWaits();

    VirtualMidiBus m_bus;
    QPointer<FirmwareUpdate> m_updater;
    std::vector<std::shared_ptr<SimulatedUnit>> m_units;
    int m_nextPort = 1;
    QTemporaryDir m_tempDir;
};
