/*
 * Writes library files for the tests and builds models that have loaded them. ScriptPairs is the
 * common form: libraryJson() turns it into a document, modelWith() has a model load that document,
 * and contents() reads the model back for comparison.
 */
#include "LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

void LibraryFixture::enterTestMode()
{
    // This must come before the cleaning: dataDir() follows the test mode, and without it the
    // user's own data directory would be deleted.
    QStandardPaths::setTestModeEnabled(true);
    cleanDataDir();
}

void LibraryFixture::cleanDataDir()
{
    QDir(dataDir()).removeRecursively();
}

QString LibraryFixture::dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString LibraryFixture::libraryPath()
{
    return dataDir() + QStringLiteral("/TSRScripts.json");
}

QByteArray LibraryFixture::libraryJson(const ScriptPairs& scripts)
{
    QJsonArray array;
    for (const auto& script : scripts)
        array.append(QJsonObject{{"name", script.first}, {"text", script.second}});
    return QJsonDocument(QJsonObject{{"scripts", array}}).toJson();
}

ScriptPairs LibraryFixture::named(const QStringList& names)
{
    ScriptPairs scripts;
    for (const QString& name : names)
        scripts.append({name, QStringLiteral("text of ") + name});
    return scripts;
}

bool LibraryFixture::writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A write that stores fewer bytes than given counts as a failure, too.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray LibraryFixture::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<ScriptListModel> LibraryFixture::modelWith(const ScriptPairs& scripts,
                                                           const QString& saveTo)
{
    // The file must be in place before the constructor runs, as the model loads it from there. It
    // is removed once the save path has changed, so a file found at libraryPath() later was
    // written after this call.
    writeFile(libraryPath(), libraryJson(scripts));
    auto model = std::make_unique<ScriptListModel>();
    model->setScriptFileName(saveTo);
    QFile::remove(libraryPath());
    return model;
}

ScriptPairs LibraryFixture::contents(const ScriptListModel& model)
{
    ScriptPairs scripts;
    for (int i = 0; i < model.rowCount(); ++i)
        scripts.append({model.scriptNameAt(i), model.scriptTextAt(i)});
    return scripts;
}

QStringList LibraryFixture::names(const ScriptListModel& model)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i)
        result.append(model.scriptNameAt(i));
    return result;
}

QStringList LibraryFixture::defaultNames()
{
    return {"Expression x1", "Flasher", "Merge and Thru", "MIDI Cable Tester", "Thru x2"};
}
