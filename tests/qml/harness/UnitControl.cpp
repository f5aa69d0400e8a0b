/*
 * Drives simulated MIDI units for the interface tests. plugIn() appends a unit to m_units and
 * returns its index, which the per-unit calls take. unplug() empties that slot but keeps it, so
 * the other numbers stay valid until unplugAll() clears the list. A number without a unit gives
 * -1, an empty string, false or no action. The updater's waits, the MIDI backend and the library
 * file are controlled from here too.
 */
#include "UnitControl.h"

#include "ObjectTree.h"

#include "devices/ConnectedDeviceListModel.h"
#include "firmware/FirmwareUpdate.h"
#include "midi/QtRtMIDI.h"
#include "simulator/SimulatedBootloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

namespace
{
// The updater's waits in tests, the response wait apart.
constexpr int SHORT_WAIT_MS = 300;
constexpr int RESPONSE_WAIT_MS = 3000;
// Long enough that nothing ends by itself before the test acts.
constexpr int HELD_WAIT_MS = 60000;
} // namespace

UnitControl::UnitControl(QObject* parent) : QObject(parent) {}

UnitControl::~UnitControl()
{
    // The units leave the bus while m_bus still exists, since members are destroyed only after
    // this body.
    unplugAll();
}


int UnitControl::plugIn(int sysexID, const QString& name, const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    // Only a version of three parts replaces this default: "2.0.13" gives {2, 0, 13}, while "2.1"
    // leaves 1.1.1. A part that isn't a number becomes 0, and one above 255 wraps, so 256 becomes
    // 0.
    SimulatedUnit::Version v{1, 1, 1};
    if (parts.size() == 3)
        v = {static_cast<uint8_t>(parts[0].toInt()), static_cast<uint8_t>(parts[1].toInt()),
             static_cast<uint8_t>(parts[2].toInt())};
    // The counter is not reset by unplugAll(), so no port name comes back within this object's
    // life.
    const std::string portName = "Tessaro port " + std::to_string(m_nextPort++);
    const auto pair = m_bus.addPortPair(portName);
    auto unit = SimulatedUnit::plugIn(m_bus, pair, static_cast<uint8_t>(sysexID),
                                      name.toStdString(), v);
    // Restarts after a settings write or an update stay short in tests.
    unit->setRestartDuration(std::chrono::milliseconds(100));
    unit->bootloader().setRestartTime(std::chrono::milliseconds(50));
    m_units.push_back(unit);
    return static_cast<int>(m_units.size()) - 1;
}

void UnitControl::unplug(int unit)
{
    if (unit < 0 || unit >= static_cast<int>(m_units.size()) || !m_units[unit])
        return;
    // A reference to the slot itself, so that the reset below empties it. That comes last, as both
    // bus calls need the unit's port pair.
    auto& device = m_units[unit];
    m_bus.detach(device->portPair().output, device);
    m_bus.removePortPair(device->portPair());
    device.reset();
}

void UnitControl::pullCable(int unit)
{
    // Unlike in unplug(), the unit stays in its slot, so plugBackIn() can find the same port pair.
    if (auto* u = unitAt(unit))
        m_bus.unplugPortPair(u->portPair());
}

void UnitControl::plugBackIn(int unit)
{
    if (auto* u = unitAt(unit))
        m_bus.plugPortPairBackIn(u->portPair());
}

void UnitControl::unplugAll()
{
    for (int i = 0; i < static_cast<int>(m_units.size()); ++i)
        unplug(i);
    m_bus.waitIdle();
    // unplug() leaves empty slots behind; with them gone, numbering starts at 0 again, and a
    // number kept from before may name a different unit.
    m_units.clear();
    m_bus.clearSentMessages();
    // An empty predicate takes the place of the one from failBlockSend(), and the next call undoes
    // any held wait.
    m_bus.failSendsWhen({}, std::string());
    shortenUpdaterWaits();
}

void UnitControl::setUpdater(FirmwareUpdate* updater)
{
    // Kept in a QPointer, so the null checks before each use also cover an updater that has been
    // destroyed.
    m_updater = updater;
    shortenUpdaterWaits();
}

void UnitControl::holdBootloaderChecks()
{
    if (m_updater) {
        // Changes one field of the current intervals and writes them all back, so the two hold
        // calls can be combined.
        auto waits = m_updater->intervals();
        waits.bootloaderCheckMs = HELD_WAIT_MS;
        m_updater->setIntervals(waits);
    }
}

void UnitControl::holdBlockAnswerWait()
{
    if (m_updater) {
        auto waits = m_updater->intervals();
        waits.responseWaitMs = HELD_WAIT_MS;
        m_updater->setIntervals(waits);
    }
}

void UnitControl::shortenUpdaterWaits()
{
    // The values are positional, so their order must match the fields of Intervals.
    if (m_updater)
        m_updater->setIntervals(
            FirmwareUpdate::Intervals{RESPONSE_WAIT_MS, SHORT_WAIT_MS, SHORT_WAIT_MS, SHORT_WAIT_MS});
}

void UnitControl::failNextSend()
{
    m_bus.failNextSend("port went away");
}

void UnitControl::failBlockSend(int position)
{
    const uint32_t carried = QtRtMIDI::convert32To28Bit(static_cast<uint32_t>(position));
    m_bus.failSendsWhen(
        [carried](const std::vector<uint8_t>& m) {
            // The size is checked first, so the bytes up to m[10] exist. The position is put
            // together low byte first: 01 02 00 00 in bytes 7 to 10 gives 0x0201, which is
            // compared with the converted position, not with the plain one.
            return m.size() > 11 && m[5] == 0x20 && m[6] == 0x01 &&
                   (uint32_t(m[7]) | uint32_t(m[8]) << 8 | uint32_t(m[9]) << 16 |
                    uint32_t(m[10]) << 24) == carried;
        },
        "port went away");
}

void UnitControl::enterBootloader(int unit)
{
    if (auto* u = unitAt(unit))
        u->setInBootloader(true);
}

SimulatedUnit* UnitControl::unitAt(int unit) const
{
    // Null stands for a number out of range as well as a slot emptied by unplug(). m_units keeps
    // the ownership, so callers use the pointer within one call and don't store it.
    if (unit < 0 || unit >= static_cast<int>(m_units.size()))
        return nullptr;
    return m_units[unit].get();
}

QString UnitControl::script(int unit) const
{
    auto* u = unitAt(unit);
    return u ? QString::fromStdString(u->script()) : QString();
}

void UnitControl::setScript(int unit, const QString& script)
{
    if (auto* u = unitAt(unit))
        u->setScript(script.toStdString());
}

int UnitControl::scriptsStored(int unit) const
{
    auto* u = unitAt(unit);
    // -1 tells a missing unit from one that has stored nothing.
    return u ? static_cast<int>(u->scriptsStored()) : -1;
}

QString UnitControl::displayName(int unit) const
{
    auto* u = unitAt(unit);
    return u ? QString::fromStdString(u->displayName()) : QString();
}

int UnitControl::sysexID(int unit) const
{
    auto* u = unitAt(unit);
    return u ? u->sysexID() : -1;
}

int UnitControl::operatingMode(int unit) const
{
    auto* u = unitAt(unit);
    return u ? u->operatingMode() : -1;
}

QString UnitControl::version(int unit) const
{
    auto* u = unitAt(unit);
    if (!u)
        return QString();
    const auto v = u->version();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.point);
}

void UnitControl::sendText(int unit, const QString& text)
{
    if (auto* u = unitAt(unit))
        u->sendText(text.toStdString());
}

void UnitControl::setFault(int unit, const QString& fault, bool on)
{
    auto* u = unitAt(unit);
    if (!u)
        return;
    // Both fault sets are copied, one field is changed and both are written back, so faults
    // switched on earlier stay on. An unknown name only logs a warning and leaves the sets as they
    // were.
    auto faults = u->faults();
    auto loaderFaults = u->bootloader().faults();
    if (fault == QLatin1String("silent"))
        faults.silent = on;
    else if (fault == QLatin1String("emptyPayload"))
        faults.emptyPayload = on;
    else if (fault == QLatin1String("neverEnter"))
        loaderFaults.neverEnter = on;
    else if (fault == QLatin1String("positionPastEnd"))
        loaderFaults.positionPastEnd = on;
    else if (fault == QLatin1String("rejectImage"))
        loaderFaults.rejectImage = on;
    else if (fault == QLatin1String("dropUpdateDone"))
        loaderFaults.dropUpdateDone = on;
    else if (fault == QLatin1String("neverAnswerBlocks"))
        loaderFaults.neverAnswerBlocks = on;
    else if (fault == QLatin1String("slowStart"))
        loaderFaults.newFirmwareStartTime = std::chrono::milliseconds(on ? 1500 : 0);
    else
        qWarning("UnitControl: unknown fault %s", qPrintable(fault));
    u->setFaults(faults);
    u->bootloader().setFaults(loaderFaults);
}

int UnitControl::cancelsReceived(int unit) const
{
    auto* u = unitAt(unit);
    return u ? static_cast<int>(u->bootloader().cancelsReceived()) : -1;
}

bool UnitControl::updateInstalled(int unit) const
{
    auto* u = unitAt(unit);
    return u && u->bootloader().outcome() == SimulatedBootloader::Outcome::Installed;
}

int UnitControl::sentCount() const
{
    return static_cast<int>(m_bus.sentMessages().size());
}

void UnitControl::clearSent()
{
    m_bus.clearSentMessages();
}

void UnitControl::waitIdle()
{
    m_bus.waitIdle();
}

void UnitControl::forgetRememberedUnit()
{
    QSettings settings;
    settings.remove(QLatin1String(ConnectedDeviceListModel::LAST_PRODUCT_SETTING));
    // The window's size, position and selection, too.
    settings.remove(QStringLiteral("window"));
    // Written out at once, so that another process reading the settings sees the removal.
    settings.sync();
}

QString UnitControl::libraryPath()
{
    // The location depends on the application name and on the test mode of QStandardPaths, so both
    // must be set before this is used.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/TSRScripts.json");
}

int UnitControl::rememberedUnit() const
{
    // -1 when nothing is stored; a stored value that isn't a number reads as 0.
    return QSettings()
        .value(QLatin1String(ConnectedDeviceListModel::LAST_PRODUCT_SETTING), -1)
        .toInt();
}

void UnitControl::removeLibrary()
{
    // The path holds a file after a save but a folder after blockLibrary(). One call fits each
    // case, and the other then has no effect.
    QFile::remove(libraryPath());
    QDir(libraryPath()).removeRecursively();
}

void UnitControl::blockLibrary()
{
    // Cleared first, since mkpath() can't make a folder where a file stands.
    removeLibrary();
    QDir().mkpath(libraryPath());
}

bool UnitControl::useSystemMidiWithoutService()
{
    if (QFile::exists(QStringLiteral("/dev/snd/seq")))
        return false;
    // A server name no one uses, and no server started for it.
    qputenv("JACK_DEFAULT_SERVER", QByteArray("tessaro-none-")
                                       + QByteArray::number(QCoreApplication::applicationPid()));
    qputenv("JACK_NO_START_SERVER", "1");
    // The variables are set before the bus's factory is taken away, so that the first link made
    // without the bus already finds them.
    QtRtMIDI::setBackendFactory({});
    return true;
}

void UnitControl::useBus()
{
    QtRtMIDI::setBackendFactory(m_bus.factory());
}

QString UnitControl::libraryText() const
{
    QFile file(libraryPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QUrl UnitControl::tempFile(const QString& name) const
{
    return QUrl::fromLocalFile(m_tempDir.filePath(name));
}

bool UnitControl::writeFile(const QUrl& file, const QString& text) const
{
    QFile out(file.toLocalFile());
    return out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0;
}

QString UnitControl::readFile(const QUrl& file) const
{
    QFile in(file.toLocalFile());
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

bool UnitControl::dropFiles(QObject* window, qreal x, qreal y, const QList<QUrl>& files) const
{
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    if (!quickWindow)
        return false;
    QMimeData data;
    data.setUrls(files);
    const QPoint at(qRound(x), qRound(y));
    // The events go out in the order of a real drag, as Qt Quick picks the target items on enter
    // and move and hands the drop to them. sendEvent() returns after delivery, so `data` can live
    // on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(quickWindow, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(quickWindow, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(quickWindow, &drop);
    return drop.isAccepted();
}

bool UnitControl::libraryLockExists() const
{
    return QFile::exists(libraryPath() + QStringLiteral(".lock"));
}

QString UnitControl::scratchPath(const QString& fileName) const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Made here if it is missing, so that a test can write to the path before anything has been
    // saved.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

QString UnitControl::fileText(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QObject* UnitControl::find(QObject* root, const QString& name) const
{
    return ObjectTree::find(root, name);
}
