#pragma once

#include "devices/MidiDevice.h"
#include "firmware/DeviceFWInfo.h"
#include "firmware/FirmwareFileHeader.h"
#include "midi/QtRtMIDI.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

// Brings a unit's firmware up to the built-in package: loads and checks the
// package, restarts the unit into its bootloader and streams the image under
// the unit's flow control.
class FirmwareUpdate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QtRtMIDI* midiObj READ midiObj WRITE setMidiObj)

public:
    enum UpdateState { Idle, EnteringBootloader, Sending, Finishing };
    Q_ENUM(UpdateState)

    static constexpr unsigned int BLOCK_SIZE = 512;
    static constexpr int RESPONSE_WAIT_MS = 20000;
    static constexpr int BOOTLOADER_CHECK_MS = 5000;
    static constexpr unsigned int BOOTLOADER_CHECKS = 2;
    static constexpr int FINISH_WAIT_MS = 5000;
    // A unit may take a while to start again: the finishing re-read is
    // repeated this often, this far apart, before the unit counts as silent.
    static constexpr int FINISH_RETRY_MS = 1000;
    static constexpr unsigned int FINISH_READS = 6;
    static constexpr unsigned int MAX_POSITION_REQUESTS = 9;
    static constexpr float PROGRESS_COMPLETE = 2.0f;

    // The waits of one updater; the product's own values unless a test
    // shortens them.
    struct Intervals {
        int responseWaitMs = RESPONSE_WAIT_MS;
        int bootloaderCheckMs = BOOTLOADER_CHECK_MS;
        int finishWaitMs = FINISH_WAIT_MS;
        int finishRetryMs = FINISH_RETRY_MS;
    };

    static constexpr unsigned int DEVICE_COUNT = 34;
    static constexpr const char* UNKNOWN_DEV_NAME = "???";
    static const char* const DEVICE_ID_NAME[DEVICE_COUNT];
    static const DeviceFWInfo s_deviceFWInfo;

    explicit FirmwareUpdate(QObject* parent = nullptr);
    ~FirmwareUpdate() override;

    QtRtMIDI* midiObj() const { return m_midiObj; }
    void setMidiObj(QtRtMIDI* midiObj);

    Q_INVOKABLE MidiDevice* midiDevice() const { return m_device; }
    Q_INVOKABLE void setMIDIDevice(MidiDevice* device) { m_device = device; }

    Q_INVOKABLE bool deviceNeedsUpdate();
    // Whether the unit runs older firmware than the built-in package, or its
    // bootloader; loads nothing.
    static bool firmwareIsOutdated(const MidiDevice* device);
    Q_INVOKABLE void init();
    Q_INVOKABLE void startUpdate();
    Q_INVOKABLE void cancelUpdate();
    // The user chose not to update the unit offered: says in the log line of
    // updateFinished what state it is left in.
    Q_INVOKABLE void declineUpdate();
    // The unit's ports left the system: an update sending blocks ends at
    // once with its own error instead of waiting out the response time.
    void unitDisconnected();

    // Reads the package at the URL `fileName` (local file or "qrc:") and keeps
    // it when it is meant for `productID` and intact; otherwise emits
    // updateError with the reason, and no image is held afterwards.
    bool loadFile(QString fileName, uint8_t productID);
    static QString fixDumbQtFilenameError(QString& path);
    // Check value of an enciphered image: each 512-byte chunk deciphered in a
    // scratch buffer, the CRC chained from chunk to chunk.
    static uint32_t calcFileCRC(uint8_t* data, unsigned int length);
    static uint32_t calcFileCRC(const uint8_t* data, unsigned int length, const uint32_t* key);
    static bool isZEKDevice(const char* name);

    UpdateState state() const { return m_state; }
    // An update is under way or still re-reading the unit; its log line is
    // yet to come.
    Q_INVOKABLE bool isBusy() const { return m_state != Idle; }
    const FirmwareFileHeader& header() const { return m_header; }
    bool hasImage() const { return m_image != nullptr; }
    const uint8_t* image() const { return m_image.get(); }

    Intervals intervals() const { return m_intervals; }
    void setIntervals(const Intervals& intervals) { m_intervals = intervals; }
    // The unit the running (or last) update is for, whatever unit was handed
    // over since.
    MidiDevice* updatingDevice() const { return m_updating; }

signals:
    void progressChanged(float progress);
    void statusChanged(QString statusMsg);
    void updateCompleted();
    void updateError(QString errorMsg);
    // Once per update, after the finishing re-read (or a declined offer): one
    // line for the message log that says what state the unit is in and, when
    // the update did not complete, how to go on.
    void updateFinished(bool completed, QString logLine);

private slots:
    void midiMessageIn(std::vector<uint8_t> msg);
    void timerDone();

private:
    // What the finishing re-read found.
    enum class UnitState { Silent, InBootloader, NewFirmware, OtherFirmware };

    bool checkReadyForUpdate() const;
    void beginUpdate();
    bool sendNextBlock();
    void endUpdate();
    void failUpdate(const QString& message, bool tellUnit);
    void checkBootloader();
    void blockAccepted();
    void positionRequested(const std::vector<uint8_t>& msg);
    void abortSending(const QString& message);
    void finishStep();
    UnitState reReadUnit();
    void reportFinished(UnitState state);
    void completeUpdate();
    QString unitName() const;
    QString unitStateText() const;
    // The record reports the built-in firmware's version or a later one.
    bool unitIsCurrent() const;
    bool failLoad(const QString& message);
    float progressAt(unsigned int position) const;

    Intervals m_intervals;
    // Both belong to the interface's object tree; a window torn down before
    // the updater leaves these null rather than dangling.
    QPointer<QtRtMIDI> m_midiObj;
    QPointer<MidiDevice> m_device;
    // Fixed when an update starts, so that the finishing re-read reaches the
    // unit that was updated even when another one was chosen meanwhile.
    QPointer<MidiDevice> m_updating;
    uint32_t m_retryCount = 0;
    FirmwareFileHeader m_header;
    std::unique_ptr<uint8_t[]> m_image;
    QTimer m_timer;
    UpdateState m_state = Idle;
    uint32_t m_bootloaderChecksLeft = 0;
    uint32_t m_position = 0;
    // Set once an update was aborted on the unit's word; later responses of
    // that update are not acted on.
    bool m_halted = false;
    // One response per block sent: set when a block went out, cleared by the
    // response that answers it.
    bool m_blockOutstanding = false;
    // A response queued before the block went out cannot answer it; a marker
    // posted ahead of each send tells the two apart.
    bool m_markerPassed = false;
    uint64_t m_sendSerial = 0;
    // Finishing: all blocks were taken and update done went out, so the
    // re-read must find the new firmware.
    bool m_expectNewFirmware = false;
    bool m_errorReported = false;
    unsigned int m_readsLeft = 0;
};
