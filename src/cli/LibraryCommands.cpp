/*
 * Lists, exports and imports the scripts in the editor's library file through the editor's own
 * ScriptListModel. Listing and exporting work on a LoadedLibrary, which is cut off from its file
 * once loaded. Importing uses a plain model instead, since it has to write: it takes the lock,
 * loads the file again, adds the scripts and saves. Checks on the input come before the step that
 * creates or changes something.
 */
#include "cli/LibraryCommands.h"

#include "scripts/ScriptListModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

namespace
{

// A file name for a script's name: no folder separators or characters that
// some systems refuse, never empty, never hidden.
QString fileNameFor(const QString& scriptName, QSet<QString>& taken)
{
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    QString base = scriptName.trimmed();
    base.replace(unsafe, QStringLiteral("_"));
    // Runs after the replacement, and repeats for several dots: "..a/b" becomes "..a_b" and then
    // "a_b".
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("script");
    QString name = base + QStringLiteral(".py");
    // Names are compared in lower case, because some file systems do not tell "Blink.py" from
    // "blink.py". Scripts called "Blink" and "blink" give "Blink.py" and "blink (2).py".
    for (int n = 2; taken.contains(name.toLower()); ++n)
        name = QStringLiteral("%1 (%2).py").arg(base).arg(n);
    taken.insert(name.toLower());
    return name;
}

// The library as the editor loads it, without the model's save when it goes.
struct LoadedLibrary {
    // Must stay declared before `file`, which is initialised from it; the constructor body then
    // empties the model's file name, after the path has been kept.
    ScriptListModel model;
    QString file;
    LoadedLibrary() : file(model.scriptFileName()) { model.setScriptFileName(QString()); }
};

} // namespace

// The command table asks only for at least one argument, so the number that each action takes is
// checked here.
CliError LibraryCommands::run()
{
    const QString action = m_line.arguments.value(0);
    const QStringList rest = m_line.arguments.mid(1);
    if (action == QLatin1String("list") && rest.isEmpty())
        return list();
    if (action == QLatin1String("export") && rest.size() == 1)
        return exportTo(rest.first());
    if (action == QLatin1String("import") && !rest.isEmpty())
        return import(rest);
    return {ExitCode::BadInput,
            QStringLiteral("usage: tessaro library list | export DIR | import FILE... (see "
                           "'tessaro library --help')")};
}

CliError LibraryCommands::list()
{
    LoadedLibrary library;
    QJsonArray scripts;
    for (int i = 0; i < library.model.rowCount(); ++i) {
        const QString name = library.model.scriptNameAt(i);
        m_output.line(name);
        // The size counts UTF-8 bytes, not characters: "é" counts as 2.
        scripts.append(QJsonObject{{"name", name},
                                   {"bytes", int(library.model.scriptTextAt(i).toUtf8().size())}});
    }
    m_output.document({{"library", library.file}, {"scripts", scripts}});
    return CliError::none();
}

CliError LibraryCommands::exportTo(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return {ExitCode::BadInput, QStringLiteral("%1: is not a folder").arg(folder)};
    if (!QDir().mkpath(folder))
        return {ExitCode::BadInput, QStringLiteral("%1: cannot be created").arg(folder)};
    LoadedLibrary library;
    QSet<QString> taken;
    QJsonArray files;
    for (int i = 0; i < library.model.rowCount(); ++i) {
        const QString path = QDir(folder).filePath(fileNameFor(library.model.scriptNameAt(i), taken));
        QSaveFile file(path);
        const QByteArray bytes = library.model.scriptTextAt(i).toUtf8();
        // QSaveFile puts the new content in place only on commit(), so a failed write leaves an
        // existing file of that name as it was. Files exported earlier in the loop stay.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit())
            return {ExitCode::BadInput,
                    QStringLiteral("%1: cannot be written: %2").arg(path, file.errorString())};
        m_output.line(path);
        files.append(QJsonObject{{"name", library.model.scriptNameAt(i)}, {"file", path}});
    }
    m_output.document({{"library", library.file}, {"directory", folder}, {"files", files}});
    return CliError::none();
}

CliError LibraryCommands::import(const QStringList& files)
{
    // Every file is read and checked before the library is touched.
    QList<ScriptListModel::Script> scripts;
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (info.suffix().compare(QLatin1String("py"), Qt::CaseInsensitive) != 0)
            return {ExitCode::BadInput, QStringLiteral("%1: is not a .py file").arg(path)};
        QFile file(path);
        if (info.isDir() || !file.open(QIODevice::ReadOnly))
            return {ExitCode::BadInput,
                    QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString())};
        // The decoder is used for its error flag; QString::fromUtf8() would replace invalid bytes
        // without telling.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(file.readAll());
        if (decoder.hasError())
            return {ExitCode::BadInput, QStringLiteral("%1: is not UTF-8 text").arg(path)};
        // completeBaseName() drops only the last suffix, so "blink.v2.py" is added as "blink.v2".
        scripts.append({info.completeBaseName(), text});
    }

    // The library's own lock, as an editor takes it: while a running editor
    // holds it the model is read-only and nothing is written.
    ScriptListModel model;
    const QString libraryFile = model.scriptFileName();
    // A failed lock ends the import only when the model is also read-only; otherwise the result
    // depends on saveToFile().
    if (!model.lockLibrary() && model.isReadOnly())
        return {ExitCode::LibraryInUse,
                QStringLiteral("The library is in use by a running editor; close it and try again")};
    // Read again under the lock: an editor may have saved since.
    if (QFile::exists(libraryFile))
        model.loadFromFile(libraryFile);
    QJsonArray added;
    for (const ScriptListModel::Script& script : scripts) {
        model.addScript(script.name, script.text);
        added.append(script.name);
    }
    if (!model.saveToFile())
        return {ExitCode::BadInput, QStringLiteral("%1: cannot be written").arg(libraryFile)};
    // Printed only after the save succeeded. Indexes match because the first loop appends one
    // script per path or returns.
    for (int i = 0; i < int(scripts.size()); ++i)
        m_output.line(QStringLiteral("Added '%1' from %2").arg(scripts[i].name, files[i]));
    m_output.document({{"library", libraryFile}, {"added", added}});
    return CliError::none();
}
