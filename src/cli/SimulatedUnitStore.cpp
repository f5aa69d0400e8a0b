/*
 * Keeps one simulated unit alive between runs of the tool by way of a JSON file. The constructor
 * builds a default unit and load() then overrides what the file holds, so missing entries keep
 * their defaults. save() writes the same keys back; a new piece of state has to be added to both.
 */
#include "cli/SimulatedUnitStore.h"

#include "midi/SysexProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <chrono>

namespace
{

constexpr const char* PORT_NAME = "Tessaro Demo MIDI";

} // namespace

SimulatedUnitStore::SimulatedUnitStore(const QString& stateFile) : m_stateFile(stateFile)
{
    // The demo's unit: an older firmware than the built-in one, so that the
    // update can be tried, and a short pause per reply, as a real unit takes.
    m_unit = m_setup.addUnit(m_setup.addPair(PORT_NAME), 1, "Tessaro Demo", {1, 1, 0});
    m_unit->setRestartDuration(std::chrono::milliseconds(1000));
    SimulatedUnit::Faults pace;
    pace.replyDelay = std::chrono::milliseconds(10);
    m_unit->setFaults(pace);
    load();
}

SimulatedUnitStore::~SimulatedUnitStore()
{
    m_unit.reset();
}

QString SimulatedUnitStore::defaultStateFile()
{
    // Depends on the application's names, which must be set before the call.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/SimulatedUnit.json");
}

void SimulatedUnitStore::load()
{
    QFile file(m_stateFile);
    // No state file, as on a first run, leaves the default unit as built.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    const QByteArray record = QByteArray::fromHex(state.value("record").toString().toLatin1());
    // A record of another length is ignored, so the unit keeps its default settings.
    if (record.size() == int(SimulatedUnit::RECORD_SIZE))
        m_unit->setRecord(std::vector<uint8_t>(record.begin(), record.end()));
    // Tests for the key and not for text, so a stored empty script still replaces the default one.
    if (state.contains("script"))
        m_unit->setScript(state.value("script").toString().toLatin1().toStdString());
    // Misbehaviour to try the tool's failures with, by the simulator's names.
    const QJsonObject faults = state.value("faults").toObject();
    // Starts from the current values, so the reply delay set in the constructor is kept.
    SimulatedUnit::Faults knobs = m_unit->faults();
    knobs.wrongCrc = faults.value("wrongCrc").toBool();
    m_unit->setFaults(knobs);
    if (faults.value("refuseSettingsBlocks").toBool())
        m_setup.bus().failSendsWhen(
            [](const std::vector<uint8_t>& m) { return m.size() > 5 && m[5] == SysexProtocol::CMD_SETTINGS_BLOCK; },
            "The port refused the message");
    // Kept as read, so that save() writes the faults back and they last over further runs.
    m_faults = faults;
    if (state.value("bootloader").toBool())
        m_unit->setInBootloader(true);
    // "1.2.0" splits into three parts and is applied; an absent entry does not, and the version
    // from the constructor stays.
    const QStringList version = state.value("firmware").toString().split(QLatin1Char('.'));
    if (version.size() == 3)
        m_unit->setVersion(uint8_t(version[0].toUInt()), uint8_t(version[1].toUInt()),
                           uint8_t(version[2].toUInt()));
}

bool SimulatedUnitStore::save()
{
    // What the tool sent last may still be on its way to the unit.
    m_setup.bus().waitIdle();
    const std::vector<uint8_t> record = m_unit->record();
    const SimulatedUnit::Version version = m_unit->version();
    const std::string script = m_unit->script();
    const QJsonObject state{
        {"record", QString::fromLatin1(
                       QByteArray(reinterpret_cast<const char*>(record.data()), int(record.size()))
                           .toHex())},
        // The unit keeps bytes; carried as one character per byte.
        {"script", QString::fromLatin1(script.data(), qsizetype(script.size()))},
        {"bootloader", m_unit->inBootloader()},
        {"faults", m_faults},
        {"firmware",
         QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.point)},
    };
    // QSaveFile does not create missing folders, and a first run may have none.
    QDir().mkpath(QFileInfo(m_stateFile).absolutePath());
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result is not tested here because commit() also returns false after a failed write,
    // leaving the old state file in place.
    file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
    return file.commit();
}
