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
    static constexpr unsigned int MAX_POSITION_REQUESTS = 9;
    static constexpr float PROGRESS_COMPLETE = 2.0f;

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
    Q_INVOKABLE void init() { m_state = Idle; }
    Q_INVOKABLE void startUpdate();
    Q_INVOKABLE void cancelUpdate();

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
    const FirmwareFileHeader& header() const { return m_header; }
    bool hasImage() const { return m_image != nullptr; }
    const uint8_t* image() const { return m_image.get(); }

    // Shortens the product's waits so tests need not sit through them.
    static void setIntervalsForTesting(int responseWaitMs, int bootloaderCheckMs, int finishWaitMs);

signals:
    void progressChanged(float progress);
    void statusChanged(QString statusMsg);
    void updateCompleted();
    void updateError(QString errorMsg);

private slots:
    void midiMessageIn(std::vector<uint8_t> msg);
    void timerDone();

private:
    bool checkReadyForUpdate() const;
    void beginUpdate();
    bool sendNextBlock();
    void endUpdate();
    void checkBootloader();
    void blockAccepted();
    void positionRequested(const std::vector<uint8_t>& msg);
    void abortSending(const QString& message);
    bool failLoad(const QString& message);
    float progressAt(unsigned int position) const;

    static int s_responseWaitMs;
    static int s_bootloaderCheckMs;
    static int s_finishWaitMs;

    // Both belong to the interface's object tree; a window torn down before
    // the updater leaves these null rather than dangling.
    QPointer<QtRtMIDI> m_midiObj;
    QPointer<MidiDevice> m_device;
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
};
