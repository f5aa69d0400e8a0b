#include "scripts/ScriptListModel.h"

#include "scripts/DefaultScripts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

const QString ScriptListModel::s_defaultScriptFileName = QStringLiteral("TSRScripts.json");

QByteArray ScriptListModel::toJson(const QList<Script>& scripts)
{
    QJsonArray array;
    for (const auto& script : scripts)
        array.append(QJsonObject{{"name", script.name}, {"text", script.text}});
    return QJsonDocument(QJsonObject{{"scripts", array}}).toJson(QJsonDocument::Indented);
}

namespace {

// Candidate names for the copy of a damaged library file: "<file>.damaged",
// then "<file>.damaged.2", "<file>.damaged.3", ...
QString damagedCopyName(const QString& fileName, int attempt)
{
    const QString base = fileName + QStringLiteral(".damaged");
    return attempt < 2 ? base : base + QLatin1Char('.') + QString::number(attempt);
}

bool hasContents(const QString& fileName, const QByteArray& contents)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.readAll() == contents;
}

bool writeNewFile(const QString& fileName, const QByteArray& contents)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (file.write(contents) == contents.size() && file.flush())
        return true;
    file.remove();
    return false;
}

} // namespace

QString ScriptListModel::lockFilePath(const QString& libraryFile)
{
    return libraryFile + QStringLiteral(".lock");
}

ScriptListModel::ScriptListModel(QObject* parent)
    : QAbstractListModel(parent),
      m_network(new QNetworkAccessManager(this)),
      m_saveTimer(new QTimer(this))
{
    connect(m_network, &QNetworkAccessManager::finished, this, &ScriptListModel::onNetworkReply);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(DEFAULT_SAVE_DELAY_MS);
    connect(m_saveTimer, &QTimer::timeout, this, [this] { saveIfBacked(); });

    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    m_scriptFileName = dir + QLatin1Char('/') + s_defaultScriptFileName;

    if (m_scriptFileName.isEmpty() || !loadFromFile(m_scriptFileName))
        loadFromData(DefaultScripts::json());
}

ScriptListModel::~ScriptListModel()
{
    // Nothing listens any more when a held library turns out read-only here.
    blockSignals(true);
    saveIfBacked();
}

int ScriptListModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return int(m_scripts.size());
}

QVariant ScriptListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    const Script& script = m_scripts.at(index.row());
    switch (role) {
    case ScriptNameRole:
        return script.name;
    case ScriptTextRole:
        return script.text;
    default:
        return {};
    }
}

bool ScriptListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Names and texts change only through modifyScriptName and modifyScriptText.
    Q_UNUSED(index);
    Q_UNUSED(value);
    Q_UNUSED(role);
    return false;
}

Qt::ItemFlags ScriptListModel::flags(const QModelIndex& index) const
{
    // The root stays as the base gives it: only rows can be edited.
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable : base;
}

QHash<int, QByteArray> ScriptListModel::roleNames() const
{
    return {{ScriptNameRole, "scriptName"}, {ScriptTextRole, "scriptText"}};
}

void ScriptListModel::setScriptFileName(const QString& fileName)
{
    if (fileName == m_scriptFileName)
        return;
    // A lock belongs to the file it was taken for.
    releaseLock();
    m_scriptFileName = fileName;
    emit scriptFileNameChanged(m_scriptFileName);
}

int ScriptListModel::saveDelay() const
{
    return m_saveTimer->interval();
}

void ScriptListModel::setSaveDelay(int milliseconds)
{
    if (milliseconds == m_saveTimer->interval())
        return;
    m_saveTimer->setInterval(milliseconds);
    emit saveDelayChanged();
}

bool ScriptListModel::lockLibrary() const
{
    if (m_scriptFileName.isEmpty() || m_readOnly)
        return false;
    if (m_lock)
        return true;
    auto lock = std::make_unique<QLockFile>(lockFilePath(m_scriptFileName));
    // Held for the whole run: only a lock whose process is gone is stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    // A folder where no lock can be made is no sign of another editor; the
    // write itself then reports what is wrong.
    if (lock->error() != QLockFile::LockFailedError)
        return true;
    qWarning().noquote() << "The script library is in use by another editor; it opens read-only:"
                         << m_scriptFileName;
    m_readOnly = true;
    emit const_cast<ScriptListModel*>(this)->readOnlyChanged();
    return false;
}

void ScriptListModel::releaseLock()
{
    m_lock.reset();
    if (m_readOnly) {
        m_readOnly = false;
        emit readOnlyChanged();
    }
}

void ScriptListModel::clear()
{
    beginResetModel();
    m_scripts.clear();
    endResetModel();
}

void ScriptListModel::addScript(const QString& scriptName, const QString& scriptText)
{
    const int row = int(m_scripts.size());
    beginInsertRows(QModelIndex(), row, row);
    m_scripts.append({scriptName, scriptText});
    endInsertRows();
    saveIfBacked();
}

int ScriptListModel::findScriptByName(const QString& scriptName) const
{
    for (int i = 0; i < m_scripts.size(); ++i) {
        if (m_scripts.at(i).name.compare(scriptName, Qt::CaseSensitive) == 0)
            return i;
    }
    return -1;
}

void ScriptListModel::modifyScriptName(int index, const QString& newScriptName)
{
    if (!isValidRow(index) || m_scripts.at(index).name == newScriptName)
        return;
    m_scripts[index].name = newScriptName;
    const QModelIndex changed = createIndex(index, 0);
    emit dataChanged(changed, changed, {ScriptNameRole});
    saveLater();
}

void ScriptListModel::modifyScriptText(int index, const QString& newScriptText)
{
    if (!isValidRow(index) || m_scripts.at(index).text == newScriptText)
        return;
    m_scripts[index].text = newScriptText;
    const QModelIndex changed = createIndex(index, 0);
    emit dataChanged(changed, changed, {ScriptTextRole});
    saveLater();
}

void ScriptListModel::sortScripts()
{
    // Ascending by name, ignoring case; entries whose names compare equal keep
    // the order they had.
    beginResetModel();
    std::stable_sort(m_scripts.begin(), m_scripts.end(), [](const Script& a, const Script& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    endResetModel();
}

void ScriptListModel::removeScript(int index)
{
    if (!isValidRow(index))
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_scripts.removeAt(index);
    endRemoveRows();
    saveIfBacked();
}

QString ScriptListModel::scriptNameAt(int index) const
{
    return isValidRow(index) ? m_scripts.at(index).name : QString();
}

QString ScriptListModel::scriptTextAt(int index) const
{
    return isValidRow(index) ? m_scripts.at(index).text : QString();
}

bool ScriptListModel::loadFromFile()
{
    return !m_scriptFileName.isEmpty() && loadFromFile(m_scriptFileName);
}

bool ScriptListModel::loadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Failed to open file for reading:" << fileName;
        return false;
    }
    const QByteArray contents = file.readAll();
    file.close();
    if (loadFromData(contents))
        return true;
    // The next save would overwrite what the user had; keep it first.
    if (!contents.trimmed().isEmpty())
        keepDamagedCopy(fileName, contents);
    return false;
}

bool ScriptListModel::loadFromData(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) {
        qWarning() << "Invalid JSON format in file";
        return false;
    }
    // Any other JSON object is not a library: taken as an empty one, it
    // would overwrite the user's file at the next save.
    if (!isLibrary(document.object())) {
        qWarning() << "Not a script library: \"scripts\" is missing or not an array";
        return false;
    }
    replaceScripts(document.object());
    return true;
}

bool ScriptListModel::isLibrary(const QJsonObject& object)
{
    return object.value(QStringLiteral("scripts")).isArray();
}

bool ScriptListModel::saveToFile() const
{
    return saveIfBacked();
}

bool ScriptListModel::saveToFile(const QString& fileName) const
{
    // Written beside the target and renamed over it, so that a crash or a full
    // disk never leaves a half-written library behind.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "Failed to open file for writing:" << fileName;
        emit const_cast<ScriptListModel*>(this)->saveFailed(fileName, file.errorString());
        return false;
    }
    const QByteArray contents = toJson(m_scripts);
    const QString reason = writeAll(file, contents);
    if (!reason.isEmpty())
        file.cancelWriting();
    if (!file.commit()) {
        const QString why = reason.isEmpty() ? file.errorString() : reason;
        qWarning().noquote() << "Failed to write file:" << fileName << "-" << why;
        emit const_cast<ScriptListModel*>(this)->saveFailed(fileName, why);
        return false;
    }
    return true;
}

// Empty when every byte was taken, else the system's reason.
QString ScriptListModel::writeAll(QSaveFile& file, const QByteArray& contents)
{
    ignoreFileSizeSignal();
    // A full disk takes part of the data and reports nothing; writing the
    // rest again makes the system say why it stopped.
    const qint64 written = file.write(contents);
    if (written == contents.size())
        return QString();
    if (written < 0 || file.write(contents.mid(written)) != contents.size() - written)
        return file.errorString();
    return QString();
}

// A write past the process's file-size limit would otherwise end the editor
// with SIGXFSZ; ignored, the write fails with EFBIG like any full disk.
void ScriptListModel::ignoreFileSizeSignal()
{
#ifdef Q_OS_UNIX
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
#endif
}

void ScriptListModel::loadFromUrl(const QString& url)
{
    m_network->get(QNetworkRequest(QUrl(url)));
}

void ScriptListModel::onNetworkReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "Network error:" << reply->errorString();
        emit downloadFinished(false, reply->errorString());
        return;
    }
    const QByteArray data = reply->readAll();
    if (data.isEmpty()) {
        emit downloadFinished(false, tr("The server sent an empty reply."));
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (!document.isObject()) {
        qWarning().noquote().nospace() << "Invalid JSON data received from URL.\n";
        qWarning().noquote().nospace() << parseError.errorString() << "\n";
        qWarning().nospace() << int(parseError.error) << " pos " << parseError.offset << "\n";
        emit downloadFinished(false, tr("The reply is not a script list (%1 at byte %2).")
                                         .arg(parseError.errorString())
                                         .arg(parseError.offset));
        return;
    }
    if (!isLibrary(document.object())) {
        emit downloadFinished(false, tr("The reply is not a script list."));
        return;
    }
    replaceScripts(document.object());
    emit downloadFinished(true, QString());
}

void ScriptListModel::replaceScripts(const QJsonObject& library)
{
    // Lenient: anything missing or of the wrong type reads as empty.
    const QJsonArray array = library.value(QStringLiteral("scripts")).toArray();
    beginResetModel();
    m_scripts.clear();
    m_scripts.reserve(array.size());
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        m_scripts.append({object.value(QStringLiteral("name")).toString(),
                          object.value(QStringLiteral("text")).toString()});
    }
    endResetModel();
}

bool ScriptListModel::saveIfBacked() const
{
    if (!lockLibrary())
        return false;
    m_saveTimer->stop();
    return saveToFile(m_scriptFileName);
}

void ScriptListModel::saveLater()
{
    if (!m_scriptFileName.isEmpty() && !m_readOnly)
        m_saveTimer->start();
}

void ScriptListModel::keepDamagedCopy(const QString& fileName, const QByteArray& contents)
{
    // Never overwrite an earlier copy; reuse one that already holds these bytes,
    // so that loading the same damaged file again makes no second copy.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString copyName = damagedCopyName(fileName, attempt);
        if (QFileInfo::exists(copyName)) {
            if (!hasContents(copyName, contents))
                continue;
        } else if (!writeNewFile(copyName, contents)) {
            break;
        }
        qWarning().noquote() << "Kept the unreadable library file as" << copyName;
        return;
    }
    qWarning().noquote() << "Could not keep a copy of the unreadable library file" << fileName;
}
