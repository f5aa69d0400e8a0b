/*
 * Loads a firmware package, checks it and sends it to a unit block by block, driven by the unit's
 * answers and one shared timer. The state runs from Idle through EnteringBootloader (skipped when
 * the unit is already there) and Sending to Finishing, where the unit is read again to see what it
 * now runs, and back to Idle. An answer either moves on to the next block or names the position to
 * resume from. Most failures also pass through Finishing, so that the closing message describes
 * the unit as found; a unit whose ports vanish goes straight to Idle.
 */
#include "firmware/FirmwareUpdate.h"

#include "firmware/BTEAKey.h"
#include "firmware/Btea.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

constexpr uint8_t STATUS_ACCEPTED = 0x7F;
constexpr const char* PACKAGE_URL = "qrc:/firmware/TessaroFW.zkf";

// Orders versions by major, then minor, then point number.
unsigned int versionKey(unsigned int major, unsigned int minor, unsigned int point)
{
    // Minor and point must stay below 256 or they would spill into the field above: 1.2.3 gives
    // 0x010203, which sorts below 1.3.0 at 0x010300.
    return (major << 16) | (minor << 8) | point;
}

} // namespace

// The position in the table matters: Tessaro sits at index 26, the productID in s_deviceFWInfo.
// Adding or removing an entry in the middle shifts the ones after it.
const char* const FirmwareUpdate::DEVICE_ID_NAME[DEVICE_COUNT] = {
    UNKNOWN_DEV_NAME, "Arvo",           UNKNOWN_DEV_NAME, "Brisa",          "Corvin",
    "Dalia",          "Esker",          "Fenna",          "Galen",          UNKNOWN_DEV_NAME,
    "Hollis",         "Ivara",          "Jorun",          UNKNOWN_DEV_NAME, "Kestrel",
    "Lumen",          "Mirel",          "Nolan",          "Orla",           "Pavo",
    UNKNOWN_DEV_NAME, "Quill",          UNKNOWN_DEV_NAME, UNKNOWN_DEV_NAME, UNKNOWN_DEV_NAME,
    UNKNOWN_DEV_NAME, "Tessaro",        UNKNOWN_DEV_NAME, UNKNOWN_DEV_NAME, UNKNOWN_DEV_NAME,
    UNKNOWN_DEV_NAME, UNKNOWN_DEV_NAME, "Rhea",           "Sable"};

// The version here decides whether a unit is offered the update, while the one in the package
// header decides whether the update worked. Keep both in step with the package, or a unit could
// still count as outdated after a successful update.
const DeviceFWInfo FirmwareUpdate::s_deviceFWInfo = {26, 1, 1, 1, PACKAGE_URL};

FirmwareUpdate::FirmwareUpdate(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &FirmwareUpdate::timerDone);
}

FirmwareUpdate::~FirmwareUpdate() = default;

void FirmwareUpdate::setMidiObj(QtRtMIDI* midiObj)
{
    if (m_midiObj)
        disconnect(m_midiObj, &QtRtMIDI::midiMessageReceived, this, &FirmwareUpdate::midiMessageIn);
    m_midiObj = midiObj;
    // Always through the event queue, even from this thread, so that the
    // marker posted before each block is seen in the order things happened.
    if (m_midiObj)
        connect(m_midiObj, &QtRtMIDI::midiMessageReceived, this, &FirmwareUpdate::midiMessageIn,
                Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Package

bool FirmwareUpdate::isZEKDevice(const char* name)
{
    if (name == nullptr)
        return false;
    // Null and empty entries are passed over, so an empty name matches nothing.
    for (const char* entry : DEVICE_ID_NAME)
        if (entry != nullptr && entry[0] != '\0' && std::strcmp(entry, name) == 0)
            return true;
    return false;
}

QString FirmwareUpdate::fixDumbQtFilenameError(QString& path)
{
    static const QRegularExpression driveLetter(QStringLiteral("//([^/])/"));
    path.replace(driveLetter, QStringLiteral("\\1:/"));
    return path;
}

uint32_t FirmwareUpdate::calcFileCRC(uint8_t* data, unsigned int length)
{
    return calcFileCRC(data, length, BTEAKey);
}

uint32_t FirmwareUpdate::calcFileCRC(const uint8_t* data, unsigned int length, const uint32_t* key)
{
    // Zero and sizes above 0x7FFFFFFF return the starting value without touching data.
    if (static_cast<int32_t>(length) < 1)
        return 0xFFFFFFFFu;
    uint32_t running = 0xFFFFFFFFu;
    uint8_t scratch[BLOCK_SIZE];
    for (unsigned int offset = 0; offset < length; offset += BLOCK_SIZE) {
        const unsigned int chunk = std::min(BLOCK_SIZE, length - offset);
        std::memset(scratch, 0xFF, sizeof(scratch));
        std::memcpy(scratch, data + offset, chunk);
        // Each chunk is deciphered in scratch, so data itself stays enciphered. The padding takes
        // part in deciphering, but only the chunk's own bytes enter the CRC, which carries on from
        // one chunk to the next.
        btea_decrypt_bytes(scratch, (chunk + 3) / 4, key);
        running = QtRtMIDI::calcCRC(scratch, chunk, running);
    }
    return running;
}

bool FirmwareUpdate::failLoad(const QString& message)
{
    // m_header may already hold the refused file's fields, so it is the missing image that makes
    // checkReadyForUpdate say no.
    m_image.reset();
    emit updateError(message);
    return false;
}

bool FirmwareUpdate::loadFile(QString fileName, uint8_t productID)
{
    const QUrl url(fileName, QUrl::TolerantMode);
    QString path;
    if (url.isLocalFile()) {
        path = url.toLocalFile();
        fixDumbQtFilenameError(path);
    } else if (url.scheme() == QLatin1String("qrc")) {
        // Leaves ":/firmware/..." from "qrc:/firmware/...", the form QFile opens. Any other scheme
        // leaves the path empty and is reported as not found.
        path = url.toString().remove(QRegularExpression(QStringLiteral("^qrc")));
    }

    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return failLoad(QStringLiteral("Update file not found"));

    uint8_t headerBytes[FirmwareFileHeader::SIZE];
    if (file.read(reinterpret_cast<char*>(headerBytes), sizeof(headerBytes)) !=
        qint64(sizeof(headerBytes)))
        return failLoad(QStringLiteral("Error reading header"));
    m_header = FirmwareFileHeader::fromBytes(headerBytes);
    if (m_header.magic != FirmwareFileHeader::MAGIC || m_header.productID != productID)
        return failLoad(QStringLiteral("Incorrect file type for this product"));

    m_image.reset();
    // A header claiming more than the file holds is refused before any
    // buffer is made, so a damaged size field cannot ask for gigabytes.
    const qint64 available = file.size() - file.pos();
    if (available < qint64(m_header.dataSize))
        return failLoad(QStringLiteral("Error reading data"));
    // A size of zero still gives a non-null pointer, so null here means only that the allocation
    // failed.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[m_header.dataSize]());
    if (!buffer)
        return failLoad(QStringLiteral("Error allocating memory"));
    if (file.read(reinterpret_cast<char*>(buffer.get()), m_header.dataSize) !=
        qint64(m_header.dataSize))
        return failLoad(QStringLiteral("Error reading data"));
    if (calcFileCRC(buffer.get(), m_header.dataSize) != m_header.dataCRC)
        return failLoad(QStringLiteral("CRC error"));
    // The image is kept enciphered, and sendNextBlock passes it on in that form.
    m_image = std::move(buffer);
    return true;
}

// ---------------------------------------------------------------------------
// Deciding and starting

bool FirmwareUpdate::firmwareIsOutdated(const MidiDevice* device)
{
    if (!device || device->sysexID() == 0xFF || device->productID() != s_deviceFWInfo.productID)
        return false;
    // A unit at 1.1.0 (0x010100) is older than the carried 1.1.1 (0x010101). One in its bootloader
    // counts as outdated whatever number it reports, since it has to be given firmware to be
    // usable.
    const bool older =
        versionKey(device->majorVersion(), device->minorVersion(), device->pointVersion()) <
        versionKey(s_deviceFWInfo.majorVersion, s_deviceFWInfo.minorVersion,
                   s_deviceFWInfo.pointVersion);
    return device->versionIsBootloader() || older;
}

bool FirmwareUpdate::deviceNeedsUpdate()
{
    if (!firmwareIsOutdated(m_device))
        return false;
    // The question has a side effect: true means the package is now loaded and startUpdate can use
    // it. A failed load emits updateError and answers false.
    return loadFile(QString::fromLatin1(s_deviceFWInfo.fileName), m_device->productID());
}

bool FirmwareUpdate::checkReadyForUpdate() const
{
    // An empty image has no block to send.
    return m_image && m_header.dataSize > 0 && m_device &&
           m_header.productID == m_device->productID();
}

void FirmwareUpdate::init()
{
    // Drops whatever was going on without telling the unit or emitting a signal. The other flags
    // are left as they are, since startUpdate sets them afresh.
    m_timer.stop();
    m_state = Idle;
}

void FirmwareUpdate::startUpdate()
{
    if (m_state != Idle || !checkReadyForUpdate() || !m_midiObj)
        return;
    // Held separately from m_device, so that choosing another unit during the update does not
    // change which one is checked and reported on.
    m_updating = m_device;
    m_halted = false;
    m_blockOutstanding = false;
    m_expectNewFirmware = false;
    m_errorReported = false;
    m_midiObj->flushInput();
    emit progressChanged(0.0f);
    if (m_updating->versionIsBootloader()) {
        beginUpdate();
        return;
    }
    m_state = EnteringBootloader;
    // No block has gone out yet, so a failure here sends no cancel.
    if (!m_midiObj->sendUpdateReq()) {
        failUpdate(QStringLiteral("Error sending data"), false);
        return;
    }
    m_bootloaderChecksLeft = BOOTLOADER_CHECKS;
    m_timer.start(m_intervals.bootloaderCheckMs);
    emit statusChanged(QStringLiteral("Entering bootloader"));
}

void FirmwareUpdate::beginUpdate()
{
    m_position = 0;
    m_retryCount = 0;
    m_halted = false;
    m_state = Sending;
    if (m_midiObj)
        m_midiObj->flushInput();
    emit statusChanged(QStringLiteral("Waiting for device to be ready"));
    sendNextBlock();
}

// A failed send ends the update: its error stays the last word the user sees.
bool FirmwareUpdate::sendNextBlock()
{
    // A package reloaded (or lost) during the update must not make us read
    // outside the image now held.
    const bool inImage = m_image && m_position < m_header.dataSize;
    const unsigned int length = inImage ? std::min(BLOCK_SIZE, m_header.dataSize - m_position) : 0;
    m_blockOutstanding = false;
    m_markerPassed = false;
    // Answers arrive through the same event queue as the marker. One queued before it belongs to
    // an earlier block and is dropped, while the answer to this block can only be queued after it.
    // The serial keeps a late marker from counting for a newer block: marker 5 running once block
    // 6 is under way changes nothing.
    const uint64_t serial = ++m_sendSerial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial == m_sendSerial)
                m_markerPassed = true;
        },
        Qt::QueuedConnection);
    // The tests run left to right, so the image pointer is only used when the position lies inside
    // the image.
    if (!inImage || !m_midiObj ||
        !m_midiObj->sendUpdateData(m_position, length, m_image.get() + m_position)) {
        // With the ports gone there is nobody to cancel or re-read, so the update ends at once
        // instead of passing through Finishing.
        if (m_midiObj && m_midiObj->portsGone())
            unitDisconnected();
        else
            failUpdate(QStringLiteral("Error sending data"), true);
        return false;
    }
    // Set only after a successful send. No answer can slip in before this, because answers wait in
    // the event queue until this method has returned.
    m_blockOutstanding = true;
    m_timer.start(m_intervals.responseWaitMs);
    return true;
}

void FirmwareUpdate::endUpdate()
{
    m_timer.stop();
    m_position = 0;
    m_blockOutstanding = false;
    m_state = Finishing;
    m_readsLeft = FINISH_READS;
    // The first re-read waits finishWaitMs to give the unit time to restart; finishStep spaces
    // later ones by finishRetryMs.
    m_timer.start(m_intervals.finishWaitMs);
}

// Reports the error, tells the unit to abandon the update when it may be
// listening, and re-reads it to find out what state it was left in.
void FirmwareUpdate::failUpdate(const QString& message, bool tellUnit)
{
    if (tellUnit && m_midiObj)
        m_midiObj->sendUpdateCancel();
    // Makes the closing message say "failed" rather than "cancelled".
    m_errorReported = true;
    emit updateError(message);
    endUpdate();
}

void FirmwareUpdate::unitDisconnected()
{
    // Ports may vanish for a while as a unit enters or leaves its bootloader, so only a loss
    // during Sending counts. After an abort the user has already been given the error.
    if (m_state != Sending || m_halted)
        return;
    // Nothing is left to cancel or re-read: the unit is gone.
    m_timer.stop();
    m_position = 0;
    m_blockOutstanding = false;
    // Idle is set before the signals, so a directly connected slot that asks for the state finds
    // the update over.
    m_state = Idle;
    m_errorReported = true;
    emit updateError(QStringLiteral("The unit was disconnected."));
    emit updateFinished(false, QStringLiteral("Firmware update failed: %1 was disconnected. "
                                              "Plug it in again and choose it to retry the "
                                              "update.")
                                   .arg(unitName()));
}

void FirmwareUpdate::cancelUpdate()
{
    if (m_state != EnteringBootloader && m_state != Sending)
        return;
    // An update aborted on the unit's word has told the unit already.
    const bool unitTold = m_halted;
    // Also the way out of an aborted update, which otherwise stays in Sending. As
    // m_expectNewFirmware is still false, finishStep accepts the first answer of any kind.
    endUpdate();
    if (m_midiObj && !unitTold)
        m_midiObj->sendUpdateCancel();
}

void FirmwareUpdate::declineUpdate()
{
    if (m_state != Idle)
        return;
    // unitStateText and unitName describe m_updating, so it must be set even though no update
    // starts.
    m_updating = m_device;
    if (m_updating)
        emit updateFinished(false, QStringLiteral("Firmware update declined: %1 Choose it again to "
                                                  "update it.")
                                       .arg(unitStateText()));
}

// ---------------------------------------------------------------------------
// The unit's answers and the timer

float FirmwareUpdate::progressAt(unsigned int position) const
{
    // startUpdate refuses an empty image, which keeps the divisor above zero. Position 1024 of
    // 4096 gives 0.25.
    return static_cast<float>(position) / static_cast<float>(m_header.dataSize);
}

void FirmwareUpdate::midiMessageIn(std::vector<uint8_t> msg)
{
    // Takes one answer per block, and only once the block's marker has passed. The indexing of msg
    // below relies on isZEKUpdateResponse having accepted the message first.
    if (m_state != Sending || m_halted || !m_blockOutstanding || !m_markerPassed || !m_midiObj ||
        !m_midiObj->isZEKUpdateResponse(msg))
        return;
    m_timer.stop();
    m_blockOutstanding = false;
    // Any status other than accepted is read as a request to resume from the position in the
    // message.
    if (msg[7] == STATUS_ACCEPTED)
        blockAccepted();
    else
        positionRequested(msg);
}

void FirmwareUpdate::blockAccepted()
{
    // Advances by a whole block even after a short last one. An image of two and a half blocks
    // ends with the position at three blocks, past dataSize, which leads to the closing message
    // below.
    m_position += BLOCK_SIZE;
    if (m_position < m_header.dataSize) {
        emit progressChanged(progressAt(m_position));
        // The status is emitted only after a successful send, so it cannot cover up the error of a
        // failed one.
        if (sendNextBlock())
            emit statusChanged(QStringLiteral("Update in progress"));
        return;
    }
    if (!m_midiObj || !m_midiObj->sendUpdateDone(m_header.dataSize, m_header.majorVersion,
                                                 m_header.minorVersion)) {
        failUpdate(QStringLiteral("Error sending data"), true);
        return;
    }
    emit progressChanged(1.0f);
    emit statusChanged(QStringLiteral("Waiting for the unit to start the new firmware"));
    endUpdate();
    // From here finishStep holds out for running firmware instead of taking any answer. The
    // failure path above returns before this, so it settles for whatever state the unit is in.
    m_expectNewFirmware = true;
}

void FirmwareUpdate::positionRequested(const std::vector<uint8_t>& msg)
{
    // Counts over the whole update, as accepted blocks do not reset it; a unit that keeps asking
    // is cut off even if it makes progress in between.
    if (++m_retryCount > MAX_POSITION_REQUESTS) {
        abortSending(QStringLiteral("Update timed out."));
        return;
    }
    // The four bytes are joined lowest first, so 0, 4, 0, 0 gives 0x400, and then converted before
    // being compared with the image size.
    const uint32_t carried = uint32_t(msg[8]) | (uint32_t(msg[9]) << 8) |
                             (uint32_t(msg[10]) << 16) | (uint32_t(msg[11]) << 24);
    const uint32_t requested = QtRtMIDI::convert28To32Bit(carried);
    // A position equal to the size is refused too, as no byte would be left to send from there.
    if (requested >= m_header.dataSize) {
        abortSending(QStringLiteral("Bad update position request."));
        return;
    }
    // The position may lie behind the current one, so progress can go backwards.
    m_position = requested;
    emit progressChanged(progressAt(m_position));
    sendNextBlock();
}

// The update stays in Sending with the timer stopped until cancelUpdate or
// init; the unit has been told to abandon it, so its later answers are ignored.
void FirmwareUpdate::abortSending(const QString& message)
{
    // Makes midiMessageIn and unitDisconnected ignore what follows, and keeps cancelUpdate from
    // sending a second cancel.
    m_halted = true;
    m_errorReported = true;
    if (m_midiObj)
        m_midiObj->sendUpdateCancel();
    emit updateError(message);
}

void FirmwareUpdate::timerDone()
{
    switch (m_state) {
    case Finishing:
        finishStep();
        break;
    case Sending:
        // A tick in this state means the unit left the last block unanswered for responseWaitMs.
        failUpdate(QStringLiteral("Update timed out"), true);
        break;
    case EnteringBootloader:
        checkBootloader();
        break;
    case Idle:
        m_timer.stop();
        break;
    }
}

void FirmwareUpdate::checkBootloader()
{
    // The record is read again from the unit first; without a fresh answer, its bootloader flag
    // would still describe the time before the request.
    if (m_updating && m_updating->updateVersion() && m_updating->versionIsBootloader()) {
        beginUpdate();
        return;
    }
    // With a count of 3, the first two unsuccessful checks start the timer again and the third
    // gives up.
    if (--m_bootloaderChecksLeft != 0)
        m_timer.start(m_intervals.bootloaderCheckMs);
    else
        failUpdate(QStringLiteral("The unit did not enter its bootloader."), false);
}

// One re-read of the finishing step. A unit still restarting is given the
// remaining reads; the update completes only once the new firmware answers.
void FirmwareUpdate::finishStep()
{
    const UnitState found = reReadUnit();
    // After a complete transfer, a silent unit or one still in its bootloader may yet start the
    // firmware, so both are read again. After a cancel or failure any answer will do, the
    // bootloader included.
    const bool settled = m_expectNewFirmware
                             ? found == UnitState::NewFirmware || found == UnitState::OtherFirmware
                             : found != UnitState::Silent;
    if (!settled && --m_readsLeft > 0) {
        m_timer.start(m_intervals.finishRetryMs);
        return;
    }
    // The timer repeats, so it has to be stopped here or it would go on ticking after the update.
    m_timer.stop();
    m_state = Idle;
    if (m_expectNewFirmware && found == UnitState::NewFirmware) {
        completeUpdate();
        return;
    }
    // Reached when the reads ran out or other firmware answered, though the whole image had been
    // accepted.
    if (m_expectNewFirmware) {
        m_errorReported = true;
        emit updateError(QStringLiteral("The unit did not start the new firmware."));
    }
    reportFinished(found);
}

// Finds the updated unit again. The window's link is left on the unit only
// when it was on it before; a unit chosen meanwhile keeps the link, its port
// pair and its SysEx ID.
FirmwareUpdate::UnitState FirmwareUpdate::reReadUnit()
{
    MidiDevice* unit = m_updating;
    QtRtMIDI* link = m_midiObj;
    if (unit == nullptr || link == nullptr)
        return UnitState::Silent;
    // Taken before updateVersion, so that the link can be put back if the re-read moves it.
    const QtRtMIDI::Selection before = link->selection();
    // Both port pair and SysEx ID must match, since either alone could belong to another unit.
    const bool linkOnUnit =
        before.openPair == int(unit->deviceIndex()) && before.sysexID == unit->sysexID();
    const bool answered = unit->updateVersion();
    if (answered && linkOnUnit)
        link->setSysexID(unit->sysexID());
    else
        link->restoreSelection(before);
    if (!answered)
        return UnitState::Silent;
    // Must come before the version comparison, so that a unit in its bootloader is not taken for
    // one running the new firmware.
    if (unit->versionIsBootloader())
        return UnitState::InBootloader;
    // The package header carries no point version, so 1.1.0 and 1.1.1 both pass for a 1.1 package.
    if (unit->majorVersion() == m_header.majorVersion &&
        unit->minorVersion() == m_header.minorVersion)
        return UnitState::NewFirmware;
    return UnitState::OtherFirmware;
}

void FirmwareUpdate::completeUpdate()
{
    emit progressChanged(PROGRESS_COMPLETE);
    emit updateCompleted();
    emit statusChanged(QStringLiteral("Update complete"));
    emit updateFinished(true, QStringLiteral("Firmware updated to %1.")
                                  .arg(m_updating ? m_updating->versionString() : QString()));
}

void FirmwareUpdate::reportFinished(UnitState state)
{
    // A unit found running the current firmware has nothing to retry.
    const QString how = state == UnitState::Silent
                            ? QStringLiteral("Check that it is connected, scan for devices and "
                                             "choose it again to retry the update.")
                        : unitIsCurrent() ? QStringLiteral("It needs no update.")
                                          : QStringLiteral("Choose it again to retry the update.");
    // A silent unit's record may be out of date, so only its name is used here and not its
    // version.
    const QString what = state == UnitState::Silent
                             ? QStringLiteral("%1 did not answer.").arg(unitName())
                             : unitStateText();
    // A unit lost after an error reads: "Firmware update failed: Tessaro did not answer. Check
    // that it is connected, ..."
    emit updateFinished(false, QStringLiteral("Firmware update %1: %2 %3")
                                   .arg(m_errorReported ? QStringLiteral("failed")
                                                        : QStringLiteral("cancelled"),
                                        what, how));
}

QString FirmwareUpdate::unitName() const
{
    const char* name = m_updating ? m_updating->displayName() : nullptr;
    // A missing unit, a null name and an empty one all become "the unit", so the messages still
    // read as sentences.
    return name && name[0] != '\0' ? QString::fromUtf8(name) : QStringLiteral("the unit");
}

// What the record last read from the unit says about it, as one sentence.
QString FirmwareUpdate::unitStateText() const
{
    if (!m_updating)
        return QStringLiteral("the unit is gone.");
    if (m_updating->versionIsBootloader())
        return QStringLiteral("%1 is in its bootloader and cannot be used until its firmware is "
                              "updated.")
            .arg(unitName());
    return QStringLiteral("%1 %2 firmware %3.")
        .arg(unitName(), unitIsCurrent() ? QStringLiteral("runs") : QStringLiteral("still runs"),
             m_updating->versionString());
}

bool FirmwareUpdate::unitIsCurrent() const
{
    // Measured against the firmware the application carries, not the loaded header. A newer unit,
    // say 1.2.0 against 1.1.1, is current too; one in its bootloader or no longer there is not.
    return m_updating && !m_updating->versionIsBootloader() &&
           versionKey(m_updating->majorVersion(), m_updating->minorVersion(),
                      m_updating->pointVersion()) >=
               versionKey(s_deviceFWInfo.majorVersion, s_deviceFWInfo.minorVersion,
                          s_deviceFWInfo.pointVersion);
}
