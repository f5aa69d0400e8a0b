#pragma once

#include "scripts/ScriptListModel.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

using ScriptPairs = QList<QPair<QString, QString>>;

// Library files in the test-mode data directory, and models built on them.
class LibraryFixture {
public:
    // Switches QStandardPaths to its test locations and empties the data directory.
    static void enterTestMode();
    static void cleanDataDir();
    static QString dataDir();
    static QString libraryPath();

    static QByteArray libraryJson(const ScriptPairs& scripts);
    // Scripts named as given, each with the text "text of <name>".
    static ScriptPairs named(const QStringList& names);

    static bool writeFile(const QString& path, const QByteArray& contents);
    static QByteArray readFile(const QString& path);

    // A model that loaded exactly these scripts from the library file, then was
    // pointed at saveTo (which may be empty) so that its saves can be watched.
    static std::unique_ptr<ScriptListModel> modelWith(const ScriptPairs& scripts,
                                                      const QString& saveTo);

    static ScriptPairs contents(const ScriptListModel& model);
    static QStringList names(const ScriptListModel& model);
    static QStringList defaultNames();
};
