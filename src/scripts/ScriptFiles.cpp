/*
 * Moves script text between local files and the editor, and works out the names and folders that
 * file dialogs need. The functions are static and keep no state; failures come back as text for
 * the user rather than as exceptions. Import and export both work on UTF-8, and exportTarget()
 * combines the folder fallback with the file name rules.
 */
#include "scripts/ScriptFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A library entry is text: a file bigger than any script is refused rather
// than read into the editor.
constexpr qint64 MaxImportBytes = 1024 * 1024;

} // namespace

ScriptFiles::ScriptFiles(QObject* parent) : QObject(parent) {}

QVariantMap ScriptFiles::importScript(const QUrl& file)
{
    const QString path = file.toLocalFile();
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {{QStringLiteral("error"), path.isEmpty() ? tr("not a local file") : in.errorString()}};
    // Checked before reading, so an oversized file is never loaded; exactly 1 MiB still passes.
    if (in.size() > MaxImportBytes)
        return {{QStringLiteral("error"), tr("the file is too large for a script")}};
    QString text = QString::fromUtf8(in.readAll());
    // Pairs go first: replacing lone carriage returns before them would turn each CR LF into two
    // line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only the last suffix is dropped: "my.script.py" is named "my.script".
    return {{QStringLiteral("name"), QFileInfo(path).completeBaseName()},
            {QStringLiteral("text"), text}};
}

QString ScriptFiles::exportScript(const QUrl& file, const QString& text)
{
    const QString path = file.toLocalFile();
    if (path.isEmpty())
        return tr("not a local file");
    // The bytes go to a temporary file that commit() renames over the target, so a failure before
    // that leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size()) {
        // Taken before cancelWriting(), so that the reason for the failed write is the one
        // reported.
        const QString why = out.errorString();
        out.cancelWriting();
        return why;
    }
    if (!out.commit())
        return out.errorString();
    return QString();
}

bool ScriptFiles::isScriptFile(const QUrl& file)
{
    return file.isLocalFile() && file.toLocalFile().endsWith(QStringLiteral(".py"), Qt::CaseInsensitive);
}

QString ScriptFiles::fileNameFor(const QString& scriptName)
{
    // For example, "A/B: test?" becomes "A_B_ test_.py".
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QString name = scriptName;
    name.replace(unsafe, QStringLiteral("_"));
    name = name.trimmed();
    // A leading dot would make the file hidden on Unix.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // A name of nothing but dots or spaces ends up here and gives "script.py".
    if (name.isEmpty())
        name = QStringLiteral("script");
    return name + QStringLiteral(".py");
}

QUrl ScriptFiles::startFolder(const QUrl& folder)
{
    const QString chosen = folder.isLocalFile() ? folder.toLocalFile() : QString();
    // A remembered folder may have been deleted since, so it has to exist now.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        return QUrl::fromLocalFile(chosen);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(!documents.isEmpty() && QFileInfo(documents).isDir() ? documents
                                                                                 : QDir::homePath());
}

QUrl ScriptFiles::folderOf(const QUrl& file)
{
    return file.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()) : QUrl();
}

QUrl ScriptFiles::exportTarget(const QUrl& folder, const QString& scriptName)
{
    // Only a suggestion: nothing here checks whether that file already exists.
    return QUrl::fromLocalFile(QDir(startFolder(folder).toLocalFile()).filePath(fileNameFor(scriptName)));
}

QString ScriptFiles::localPath(const QUrl& file)
{
    return file.isLocalFile() ? QDir::toNativeSeparators(file.toLocalFile()) : file.toString();
}

QString ScriptFiles::copyName(const QString& scriptName)
{
    return scriptName + QStringLiteral(" copy");
}
