#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Scripts to and from .py files: import (named after the file), export,
// and the names a copy or an exported file gets.
class ScriptFiles : public QObject {
    Q_OBJECT

public:
    explicit ScriptFiles(QObject* parent = nullptr);

    // {name, text} of the script in the file, or {error} saying why it
    // could not be read. Line ends become line feeds.
    Q_INVOKABLE static QVariantMap importScript(const QUrl& file);
    // Writes the text as UTF-8, atomically; an empty text when it worked,
    // otherwise why it failed.
    Q_INVOKABLE static QString exportScript(const QUrl& file, const QString& text);
    // Whether a dropped or chosen file looks like a script (".py").
    Q_INVOKABLE static bool isScriptFile(const QUrl& file);
    // A file name for the script: its name with characters that no file
    // system takes replaced, and ".py".
    Q_INVOKABLE static QString fileNameFor(const QString& scriptName);
    // Where a file dialog opens: `folder`, or the user's documents (or home)
    // folder when none was chosen yet or it is gone.
    Q_INVOKABLE static QUrl startFolder(const QUrl& folder);
    // The folder that holds the file.
    Q_INVOKABLE static QUrl folderOf(const QUrl& file);
    // The file an export of the script suggests: fileNameFor() in startFolder().
    Q_INVOKABLE static QUrl exportTarget(const QUrl& folder, const QString& scriptName);
    // The file's path as the user knows it.
    Q_INVOKABLE static QString localPath(const QUrl& file);
    // The name of a copy of the script: "<name> copy".
    Q_INVOKABLE static QString copyName(const QString& scriptName);
};
