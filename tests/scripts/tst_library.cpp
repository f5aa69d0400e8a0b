// The library file: where it lives, how it is read and written, the example
// scripts a new library starts with, and that no failure loses the user's file.
#include "scripts/DefaultScripts.h"
#include "scripts/ScriptListModel.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The warnings a starting file should cause, and whether a copy of it is kept. Rows store the
// value as int, which needs no metatype registration for the test column.
enum Diagnostics { NoWarning, InvalidJson, InvalidJsonAndCopy, NotLibraryAndCopy };

// An ignored message given as plain text must match in full, so the path has to be part of it: the
// text, one space, then the path in the local encoding.
QByteArray warningFor(const char* text, const QString& path)
{
    return QByteArray(text) + ' ' + path.toLocal8Bit();
}

// Hidden files are listed too, so that leftovers with a leading dot can't go unnoticed. Sorting by
// name allows comparison with a fixed list.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Slots run in the order declared here, but none relies on an earlier one, since init() empties
// both directories first. Tests of the default library use the data directory; the others pass
// explicit paths in m_dir.
class TestScriptLibrary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void firstRunLoadsExamplesAndWritesNothing();
    void examplesReadLikeScripts_data();
    void examplesReadLikeScripts();
    void startingFile_data();
    void startingFile();
    void failedLoadKeepsList();
    void roundTripKeepsEveryCharacter();
    void writtenForm();
    void emptyFileNameTouchesNoFile();
    void destructorSaves();
    void unopenableSaveFailsAndKeepsList();
    void failedWriteKeepsOldFile();
    void failedWriteSaysWhy_data();
    void failedWriteSaysWhy();
    void damagedFileIsKeptAsCopy_data();
    void damagedFileIsKeptAsCopy();
    void damagedCopiesAreNeverOverwritten();
    void killedSaveLeavesLoadableFile();
    void editsAreSavedAfterTheDelay_data();
    void editsAreSavedAfterTheDelay();
    void heldLibraryIsNeverWritten();
    void staleLockIsTakenOver();

private:
    // Builds a model while no library file exists and expects the one warning this causes.
    std::unique_ptr<ScriptListModel> firstRunModel();
    QTemporaryDir m_dir;
};

void TestScriptLibrary::initTestCase()
{
    QVERIFY(m_dir.isValid());
    LibraryFixture::enterTestMode();
}

// Any warning a test has not announced with ignoreMessage() fails it, and an announced one that
// does not arrive fails it as well. Qt Test drops the pattern after each test function, so it is
// set here and not in initTestCase().
void TestScriptLibrary::init()
{
    QTest::failOnWarning(QRegularExpression(".*"));
    LibraryFixture::cleanDataDir();
    // Only files are removed. A subdirectory may stay behind, which does no harm because filesIn()
    // does not list directories.
    for (const QString& name : filesIn(m_dir.path()))
        QFile::remove(m_dir.filePath(name));
}

void TestScriptLibrary::cleanupTestCase()
{
    LibraryFixture::cleanDataDir();
}

std::unique_ptr<ScriptListModel> TestScriptLibrary::firstRunModel()
{
    // Announced before construction, because the constructor already tries to load the file.
    QTest::ignoreMessage(QtWarningMsg, warningFor("Failed to open file for reading:",
                                                  LibraryFixture::libraryPath()));
    return std::make_unique<ScriptListModel>();
}

void TestScriptLibrary::firstRunLoadsExamplesAndWritesNothing()
{
    auto model = firstRunModel();

    QCOMPARE(model->scriptFileName(), LibraryFixture::libraryPath());
    QCOMPARE(LibraryFixture::names(*model), LibraryFixture::defaultNames());
    QVERIFY(QDir(LibraryFixture::dataDir()).exists());
    // Starting up creates the directory but not the file; the examples exist in memory until
    // something saves them. The explicit save must then produce exactly the bytes of the built-in
    // JSON, so a change to the written format has to be made in both places.
    QVERIFY(!QFile::exists(LibraryFixture::libraryPath()));

    QVERIFY(model->saveToFile());
    QCOMPARE(LibraryFixture::readFile(LibraryFixture::libraryPath()), DefaultScripts::json());
}

void TestScriptLibrary::examplesReadLikeScripts_data()
{
    QTest::addColumn<int>("row");
    // One row per example, named after it, so a failure says which script is malformed.
    const QStringList names = LibraryFixture::defaultNames();
    for (int row = 0; row < names.size(); ++row)
        QTest::newRow(qPrintable(names.at(row))) << row;
}

void TestScriptLibrary::examplesReadLikeScripts()
{
    QFETCH(int, row);
    auto model = firstRunModel();
    const QString name = model->scriptNameAt(row);
    const QStringList lines = model->scriptTextAt(row).split('\n');

    // Checked first, since the fixed indexes below need at least three lines.
    QVERIFY(lines.size() > 5);
    QCOMPARE(lines.at(0), "# " + name.toUpper());
    QVERIFY(lines.at(1).startsWith("# ") && lines.at(1).contains("Zekanor"));
    QVERIFY(lines.at(2).startsWith("# ") && lines.at(2).size() > 10);
    QVERIFY(lines.contains("from tessaro import *"));
    // Matches a complete, unindented line with a single identifier as argument: "on_tick(flash)"
    // passes, while "    on_tick(flash)" or "on_midi(a, b)" does not. This makes sure that an
    // example really registers a callback.
    const QRegularExpression registration("^on_(tick|midi)\\(\\w+\\)$");
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [&](const QString& line) { return registration.match(line).hasMatch(); }));
}

// When "examples" is true the model must fall back to the built-in scripts, and "expected" is not
// looked at.
void TestScriptLibrary::startingFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("examples");
    QTest::addColumn<ScriptPairs>("expected");
    QTest::addColumn<int>("diagnostics");

    // An object that is no library is kept like any damaged file.
    QTest::newRow("empty object") << QByteArray("{}") << true << ScriptPairs{}
                                  << int(NotLibraryAndCopy);
    QTest::newRow("scripts not an array")
        << QByteArray(R"({"scripts": {"name": "x", "text": "y"}})") << true << ScriptPairs{}
        << int(NotLibraryAndCopy);
    QTest::newRow("scripts under another key")
        << QByteArray(R"({"Scripts": [{"name": "x", "text": "y"}]})") << true << ScriptPairs{}
        << int(NotLibraryAndCopy);
    // Once "scripts" is an array, loading accepts odd elements instead of rejecting the file. A
    // missing or non-string field becomes an empty string, and an element that is no object
    // becomes an empty pair, so five elements give five scripts: 7 as a name turns into "", and
    // "extra" and "other" are ignored.
    QTest::newRow("lenient elements")
        << QByteArray(R"({"scripts": [{"name": "no text"}, "bare", {"name": 7, "text": "t"},
                       {"text": "x", "name": "n", "extra": true}, []], "other": 1})")
        << false << ScriptPairs{{"no text", ""}, {"", ""}, {"", "t"}, {"n", "x"}, {"", ""}}
        << int(NoWarning);
    // This is well-formed JSON, but the top level has to be an object, so it gets the same warning
    // as a truncated file.
    QTest::newRow("top-level array") << QByteArray(R"([{"name": "a", "text": "b"}])") << true
                                     << ScriptPairs{} << int(InvalidJsonAndCopy);
    QTest::newRow("truncated") << QByteArray(R"({"scripts": [{"name": "Mine", "text": "pri)")
                               << true << ScriptPairs{} << int(InvalidJsonAndCopy);
    // Nothing in an empty file is worth a copy.
    QTest::newRow("empty file") << QByteArray() << true << ScriptPairs{} << int(InvalidJson);
}

void TestScriptLibrary::startingFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, examples);
    QFETCH(ScriptPairs, expected);
    QFETCH(int, diagnostics);
    const QString path = LibraryFixture::libraryPath();
    const QString copy = path + ".damaged";
    QVERIFY(LibraryFixture::writeFile(path, contents));

    // InvalidJsonAndCopy passes both the first and the last condition and so expects two warnings,
    // InvalidJson expects one, and NoWarning none. All must be announced before the model is
    // constructed below.
    if (diagnostics == InvalidJson || diagnostics == InvalidJsonAndCopy)
        QTest::ignoreMessage(QtWarningMsg, "Invalid JSON format in file");
    if (diagnostics == NotLibraryAndCopy)
        QTest::ignoreMessage(QtWarningMsg,
                             "Not a script library: \"scripts\" is missing or not an array");
    if (diagnostics == InvalidJsonAndCopy || diagnostics == NotLibraryAndCopy)
        QTest::ignoreMessage(QtWarningMsg, warningFor("Kept the unreadable library file as", copy));
    ScriptListModel model;

    if (examples)
        QCOMPARE(LibraryFixture::names(model), LibraryFixture::defaultNames());
    else
        QCOMPARE(LibraryFixture::contents(model), expected);
    QCOMPARE(QFile::exists(copy), diagnostics == InvalidJsonAndCopy || diagnostics == NotLibraryAndCopy);
    if (QFile::exists(copy))
        QCOMPARE(LibraryFixture::readFile(copy), contents);
    // Loading leaves the original in place, even when a copy was made. A damaged file is replaced
    // only by a later save.
    QCOMPARE(LibraryFixture::readFile(path), contents);
    // With an empty file name saving does nothing, so the destructor can't write the examples over
    // the file.
    model.setScriptFileName(QString());
}

// A load can fail on its contents or on a file that can't be opened. Neither may reset the model,
// not even to the same list, because views would lose their state.
void TestScriptLibrary::failedLoadKeepsList()
{
    const ScriptPairs scripts = LibraryFixture::named({"mine", "also mine"});
    auto model = LibraryFixture::modelWith(scripts, QString());
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    const QString missing = m_dir.filePath("missing.json");

    QTest::ignoreMessage(QtWarningMsg, "Invalid JSON format in file");
    QVERIFY(!model->loadFromData("[{\"name\": \"a\", \"text\": \"b\"}]"));
    QTest::ignoreMessage(QtWarningMsg, warningFor("Failed to open file for reading:", missing));
    QVERIFY(!model->loadFromFile(missing));

    QCOMPARE(reset.count(), 0);
    QCOMPARE(LibraryFixture::contents(*model), scripts);
}

void TestScriptLibrary::roundTripKeepsEveryCharacter()
{
    // Covers what JSON has to escape (quotes, backslashes, line breaks, control characters), text
    // outside ASCII including an emoji that takes two UTF-16 units, a CR LF pair that must not be
    // turned into LF, and an entirely empty script.
    const ScriptPairs scripts{
        {"Line breaks", "a = 1\n\nb = 2\n"},
        {"Quotes \"q\"", "print(\"it's\")\n"},
        {"Back\\slash", "path = 'C:\\\\x\\n'\n"},
        {QString::fromUtf8("Grüße ✓ 🎹"), QString::fromUtf8("# Ünïcödé\nprint('é — ß')\n")},
        {"Control characters", "tab\there\r\nnul\u0001end"},
        {"", ""},
    };
    const QString path = m_dir.filePath("library.json");
    auto writer = LibraryFixture::modelWith(scripts, QString());
    QVERIFY(writer->saveToFile(path));

    // A second model does the reading, so the comparison can't succeed on scripts still in the
    // writer's memory.
    auto reader = LibraryFixture::modelWith({}, QString());
    QVERIFY(reader->loadFromFile(path));
    QCOMPARE(LibraryFixture::contents(*reader), scripts);
}

// Pins the file byte for byte: four-space indentation, "name" before "text", é stored as UTF-8
// rather than as an escape, and a line break at the end.
void TestScriptLibrary::writtenForm()
{
    auto model =
        LibraryFixture::modelWith({{"First", "line 1\nline 2"}, {"Sécond", "say \"hi\" \\o/"}}, {});
    const QString path = m_dir.filePath("library.json");
    QVERIFY(model->saveToFile(path));

    const QByteArray expected = R"({
    "scripts": [
        {
            "name": "First",
            "text": "line 1\nline 2"
        },
        {
            "name": "Sécond",
            "text": "say \"hi\" \\o/"
        }
    ]
}
)";
    QCOMPARE(LibraryFixture::readFile(path), expected);
}

// The inner block ends the model's life before the directory is listed, so its destructor is
// covered as well. The listing would also show a lock file or a temporary one.
void TestScriptLibrary::emptyFileNameTouchesNoFile()
{
    {
        auto model = LibraryFixture::modelWith(LibraryFixture::named({"a", "b"}), QString());
        QVERIFY(!model->saveToFile());
        QVERIFY(!model->loadFromFile());
        model->modifyScriptName(0, "renamed");
        QCOMPARE(LibraryFixture::names(*model), (QStringList{"renamed", "b"}));
    }
    QCOMPARE(filesIn(LibraryFixture::dataDir()), QStringList{});
}

void TestScriptLibrary::destructorSaves()
{
    const QString path = m_dir.filePath("library.json");
    auto model = LibraryFixture::modelWith(LibraryFixture::named({"a", "b"}), path);
    model->modifyScriptName(1, "renamed");
    // A rename does not save at once; it waits for the save delay. Destroying the model before
    // that must still write the change, or the last edits before closing would be lost.
    QVERIFY(!QFile::exists(path));

    model.reset();
    const ScriptPairs expected{{"a", "text of a"}, {"renamed", "text of b"}};
    QCOMPARE(LibraryFixture::readFile(path), LibraryFixture::libraryJson(expected));
}

void TestScriptLibrary::unopenableSaveFailsAndKeepsList()
{
    // A path below a regular file cannot be created, even by root.
    QVERIFY(LibraryFixture::writeFile(m_dir.filePath("blocker"), "x"));
    const QString path = m_dir.filePath("blocker/TSRScripts.json");
    const QByteArray warning = warningFor("Failed to open file for writing:", path);
    auto model = LibraryFixture::modelWith(LibraryFixture::named({"a"}), path);

    // An announced warning is used up by one message, so it is announced again before each of the
    // three attempts to save: the explicit one, the one addScript() makes immediately, and the one
    // in the destructor.
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QVERIFY(!model->saveToFile());

    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    model->addScript("b", "kept in memory");
    QCOMPARE(LibraryFixture::names(*model), (QStringList{"a", "b"}));

    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    model.reset();
}

void TestScriptLibrary::failedWriteKeepsOldFile()
{
#ifdef Q_OS_UNIX
    // A file size limit makes writes fail as a full disk would, for root too.
    const QString path = m_dir.filePath("library.json");
    const QByteArray old = LibraryFixture::libraryJson(LibraryFixture::named({"old"}));
    QVERIFY(LibraryFixture::writeFile(path, old));
    // 200 texts of 100 characters come to at least 20000 bytes, well past the limit of 4096 set
    // below, so the write must fail part of the way through.
    ScriptPairs large;
    for (int i = 0; i < 200; ++i)
        large.append({QString("Script %1").arg(i), QString(100, 'x')});
    auto model = LibraryFixture::modelWith(large, QString());

    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^Failed to write file: " + QRegularExpression::escape(path) + " - .+"));
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // model can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = model->saveToFile(path);
    // Limit and signal are restored before any check, because a failing check returns from the
    // function and would leave later tests with the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(!written);
    QCOMPARE(LibraryFixture::readFile(path), old);
    // The old library is intact and stands alone: the failed save must also clear away whatever it
    // had written so far.
    QCOMPARE(filesIn(m_dir.path()), QStringList{"library.json"});
#else
    QSKIP("needs a file size limit");
#endif
}

// The reasons are the system's own messages for the two errors, which the user should get to see
// instead of a general failure.
void TestScriptLibrary::failedWriteSaysWhy_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << true << "No space left on device";
    QTest::newRow("past the file-size limit") << false << "File too large";
}

// In a child process that keeps the signal dispositions it was born with,
// so that SIGXFSZ would end it as it would end the editor.
void TestScriptLibrary::failedWriteSaysWhy()
{
#ifdef Q_OS_LINUX
    QFETCH(bool, fullDisk);
    QFETCH(QString, reason);
    // The file name is relative, so the same arguments serve both cases: it resolves to m_dir when
    // the saver starts directly and to the small disk after the shell's cd.
    const QStringList saverArgs{"TSRScripts.json", "200", QCoreApplication::applicationName(),
                                "once"};
    QProcess saver;
    saver.setWorkingDirectory(m_dir.path());
    if (fullDisk) {
        // A tiny disk of its own, in a mount namespace that ends with the child.
        const QString mountPoint = m_dir.filePath("disk");
        QVERIFY(QDir().mkpath(mountPoint));
        // unshare -r makes the user root inside a new user namespace, which permits the mount, and
        // -m keeps the mount private to it. After the script, "sh" becomes $0 and the mount point
        // $1; shift drops the latter, leaving the saver and its arguments in "$@". exec replaces
        // the shell, so the exit status seen here is the saver's own.
        QStringList command{"-rm", "sh", "-c",
                            "mount -t tmpfs -o size=16k tmpfs \"$1\" && cd \"$1\" && shift && "
                            "exec \"$@\"",
                            "sh", mountPoint, LIBRARY_SAVER_PATH};
        saver.start("unshare", command + saverArgs);
    } else {
        // Runs in the child between fork and exec. An ignored signal stays ignored across exec, so
        // the default action is set explicitly; the limit is inherited too and applies to the
        // saver alone.
        saver.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &small);
        });
        saver.start(LIBRARY_SAVER_PATH, saverArgs);
    }
    QVERIFY(saver.waitForFinished(60000));
    const QByteArray out = saver.readAllStandardOutput().trimmed();
    const QByteArray err = saver.readAllStandardError();
    // Output of neither kind means that the saver did not get to run, for instance where user
    // namespaces are forbidden. That is a property of the machine and not a failure of the
    // library.
    if (fullDisk && !out.startsWith("failed") && !out.startsWith("saved"))
        QSKIP("cannot mount a small disk here: " + err);
    // Death by SIGXFSZ would show up as CrashExit. The saver has to survive the signal to be able
    // to report the reason.
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(out, "failed: " + reason.toUtf8());
    QVERIFY2(err.contains(reason.toUtf8()), err.constData());
#else
    QSKIP("needs Linux mount namespaces and file size limits");
#endif
}

void TestScriptLibrary::damagedFileIsKeptAsCopy_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QByteArray>("warning");
    QTest::newRow("not JSON") << QByteArray(R"({"scripts": [{"name": "Mine", "text": "pri)")
                              << QByteArray("Invalid JSON format in file");
    // The text contains )" after print(1, which would end a plain raw string early, hence the
    // delimiter x.
    QTest::newRow("no script array")
        << QByteArray(R"x({"scripts": {"name": "Mine", "text": "print(1)"}})x")
        << QByteArray(R"(Not a script library: "scripts" is missing or not an array)");
}

void TestScriptLibrary::damagedFileIsKeptAsCopy()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QByteArray, warning);
    const QString path = LibraryFixture::libraryPath();
    QVERIFY(LibraryFixture::writeFile(path, damaged));

    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QTest::ignoreMessage(QtWarningMsg,
                         warningFor("Kept the unreadable library file as", path + ".damaged"));
    ScriptListModel model;
    // The dangerous moment: the model now holds the examples and writes them over the user's file.
    // The damaged contents must survive in the copy made while loading.
    QVERIFY(model.saveToFile());

    QCOMPARE(LibraryFixture::readFile(path), DefaultScripts::json());
    QCOMPARE(LibraryFixture::readFile(path + ".damaged"), damaged);
}

void TestScriptLibrary::damagedCopiesAreNeverOverwritten()
{
    const QString path = LibraryFixture::libraryPath();
    // One start of the editor with a damaged library. "copy" is the name the warning must mention,
    // which shows whether a new copy was made or an existing one reused.
    const auto openDamaged = [&](const QByteArray& contents, const QString& copy) {
        QVERIFY(LibraryFixture::writeFile(path, contents));
        QTest::ignoreMessage(QtWarningMsg, "Invalid JSON format in file");
        QTest::ignoreMessage(QtWarningMsg, warningFor("Kept the unreadable library file as", copy));
        ScriptListModel model;
        // Keeps the destructor from replacing the damaged file with the examples.
        model.setScriptFileName(QString());
    };

    openDamaged("first damage", path + ".damaged");
    // The interface builds two models at start: the same damage needs one copy.
    openDamaged("first damage", path + ".damaged");
    // Different contents need a copy of their own. The plain name is taken, so numbering goes on
    // at 2 and then 3, and the earlier copies keep what they hold.
    openDamaged("second damage", path + ".damaged.2");
    openDamaged("third damage", path + ".damaged.3");

    QCOMPARE(filesIn(LibraryFixture::dataDir()),
             (QStringList{"TSRScripts.json", "TSRScripts.json.damaged", "TSRScripts.json.damaged.2",
                          "TSRScripts.json.damaged.3"}));
    QCOMPARE(LibraryFixture::readFile(path + ".damaged"), "first damage");
    QCOMPARE(LibraryFixture::readFile(path + ".damaged.2"), "second damage");
}

// Kills a process that saves over and over, at random moments, and requires a complete library
// after each kill. The directory is not emptied between rounds, so each new saver starts beside
// whatever the last one left behind.
void TestScriptLibrary::killedSaveLeavesLoadableFile()
{
    constexpr int scriptCount = 500;
    constexpr int kills = 55;
    const QString path = m_dir.filePath("TSRScripts.json");
    // The seed appears in the failure messages, so the same sequence of random numbers can be used
    // again. The exact moment of a kill still depends on the machine.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    auto reader = LibraryFixture::modelWith({}, QString());

    for (int kill = 0; kill < kills; ++kill) {
        QProcess saver;
        saver.start(LIBRARY_SAVER_PATH,
                    {path, QString::number(scriptCount), QCoreApplication::applicationName()});
        QVERIFY(saver.waitForStarted());
        // Waits for the first reported save, so that a complete file exists before the kill. A
        // kill during the very first save could leave no library at all.
        while (!saver.canReadLine())
            QVERIFY2(saver.waitForReadyRead(30000), "the saver never finished a save");
        // A report reads like "saved 12", where the number is the duration of the save in
        // milliseconds.
        const QList<QByteArray> line = saver.readLine().trimmed().split(' ');
        QCOMPARE(line.value(0), QByteArray("saved"));

        // Somewhere within the next few saves.
        const qint64 saveMs = qMax<qint64>(1, line.value(1).toLongLong());
        // The delay is in microseconds and spans up to two saves: with 12 ms it lies between 0 and
        // 23999.
        QThread::usleep(random.bounded(quint32(saveMs * 2000)));
        saver.kill();
        // The process must be gone before the file is read, or it could still be writing.
        QVERIFY(saver.waitForFinished());

        const QByteArray context = QString("kill %1, seed %2").arg(kill).arg(seed).toLatin1();
        QVERIFY2(reader->loadFromFile(path), context.constData());
        // A shortened file could still parse, so the number of scripts and the name of the last
        // one, "Script 499", are checked too.
        QVERIFY2(reader->rowCount() == scriptCount, context.constData());
        QVERIFY2(reader->scriptNameAt(scriptCount - 1) == QString("Script %1").arg(scriptCount - 1),
                 context.constData());
    }
}

// No GUI is needed, but the application object is: the delayed saves depend on its event loop.
QTEST_GUILESS_MAIN(TestScriptLibrary)
void TestScriptLibrary::editsAreSavedAfterTheDelay_data()
{
    // Names and texts are changed by separate methods, and each has to start the delayed save.
    QTest::addColumn<bool>("rename");
    QTest::newRow("text") << false;
    QTest::newRow("name") << true;
}

void TestScriptLibrary::editsAreSavedAfterTheDelay()
{
    QFETCH(bool, rename);
    const QString path = m_dir.filePath("library.json");
    auto model = LibraryFixture::modelWith(LibraryFixture::named({"a", "b"}), path);
    model->setSaveDelay(100);
    if (rename)
        model->modifyScriptName(1, "edited");
    else
        model->modifyScriptText(1, "edited");

    const ScriptPairs expected{{"a", "text of a"},
                               rename ? qMakePair(QString("edited"), QString("text of b"))
                                      : qMakePair(QString("b"), QString("edited"))};
    // Waiting here runs the event loop, so the delayed save can fire. The model is still alive at
    // this point, which shows that the delay and not the destructor wrote the file. The long
    // timeout allows for slow machines.
    QTRY_COMPARE_WITH_TIMEOUT(LibraryFixture::readFile(path), LibraryFixture::libraryJson(expected),
                              10000);
}

// Two models stand in for two editors on one file. The first to use it holds the lock; the second
// may change its list in memory but must leave the file alone.
void TestScriptLibrary::heldLibraryIsNeverWritten()
{
    const QString path = m_dir.filePath("library.json");
    auto first = LibraryFixture::modelWith(LibraryFixture::named({"a"}), path);
    QVERIFY(first->saveToFile());
    QVERIFY(QFile::exists(path + ".lock"));
    const QByteArray written = LibraryFixture::readFile(path);

    // Created without a file name so that the spy is connected before the model learns about the
    // contested file.
    auto second = LibraryFixture::modelWith(LibraryFixture::named({"b"}), QString());
    QSignalSpy readOnly(second.get(), &ScriptListModel::readOnlyChanged);
    second->setScriptFileName(path);
    QTest::ignoreMessage(QtWarningMsg,
                         warningFor("The script library is in use by another editor; it opens "
                                    "read-only:", path));
    // As the interface does once the list is declared.
    second->lockLibrary();
    QVERIFY(second->isReadOnly());
    QCOMPARE(readOnly.count(), 1);

    // No path of the second one writes: explicit save, add, remove, edit, exit.
    second->setSaveDelay(0);
    QVERIFY(!second->saveToFile());
    second->addScript("c", "text of c");
    second->modifyScriptText(0, "changed");
    second->removeScript(0);
    QCoreApplication::processEvents();
    second.reset();
    QCOMPARE(LibraryFixture::readFile(path), written);

    // The first one still writes, and lets go of the lock when it goes.
    first->addScript("d", "text of d");
    QVERIFY(LibraryFixture::readFile(path).contains("text of d"));
    first.reset();
    QVERIFY(!QFile::exists(path + ".lock"));
}

void TestScriptLibrary::staleLockIsTakenOver()
{
    // The lock of a process that has ended, as a crash leaves it.
    QProcess gone;
    gone.start("true", QStringList());
    QVERIFY(gone.waitForStarted());
    // Read while the process object still counts as running, since QProcess reports 0 afterwards.
    // Waiting for the end then makes sure that no process with this id is left.
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished());
    const QString path = m_dir.filePath("library.json");
    // The lock names a pid, a program and a host. The host has to be this machine, because a pid
    // says nothing about a process running elsewhere.
    QVERIFY(LibraryFixture::writeFile(path + ".lock",
                                      QByteArray::number(pid) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() + "\n"));

    auto model = LibraryFixture::modelWith(LibraryFixture::named({"a"}), path);
    QVERIFY(model->saveToFile());
    QVERIFY(!model->isReadOnly());
    // The lock now carries this process's own pid. The line break in the comparison stops 123 from
    // matching a longer pid such as 1234.
    QVERIFY(LibraryFixture::readFile(path + ".lock").startsWith(
        QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
}

#include "tst_library.moc"
