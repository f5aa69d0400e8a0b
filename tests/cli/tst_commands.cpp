/*
 * Runs the built tool in child processes and judges it by exit code, output, failure lines and the
 * files it leaves. init() gives every test and data row a fresh home folder, where the simulated
 * unit's state file carries script, settings, firmware and faults from one run to the next. Tests
 * therefore chain runs: one changes the unit, a later one reads it back. The exit codes expected
 * are 0 for success, 1 for a failed exchange, 2 for refused input or a declined update, 3 for no
 * unit found and 4 for a library in use.
 */
#include "cli/support/ToolRun.h"
#include "scripts/ScriptListModel.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

// The command-line tool as a user runs it: each command a process of its own
// against the simulated unit, whose state the tool keeps between runs.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void loadsNoDisplayLibrary();
    void usage_data();
    void usage();
    void listsTheUnit();
    void sendsAndReadsBack();
    void readsToAFile();
    void refusesABadScript_data();
    void refusesABadScript();
    void replacesWhenAsked();
    void reportsAFailedExchange_data();
    void reportsAFailedExchange();
    void noUnitFound_data();
    void noUnitFound();
    void changesSettings();
    void refusesBadSettings_data();
    void refusesBadSettings();
    void monitorsTheUnit();
    void updatesTheFirmware();
    void updateNeedsConfirmation();
    void refusesABadPackage_data();
    void refusesABadPackage();
    void libraryListExportImport();
    void libraryImportRefusesBadFiles();
    void libraryInUseByAnEditor();

private:
    using Run = ToolRun;

    Run run(const QStringList& arguments, const QByteArray& input = QByteArray()) const;
    Run simulate(QStringList arguments, const QByteArray& input = QByteArray()) const;
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    QString unitScript() const;
    void setFaults(const QJsonObject& faults) const;
    QString demoDataDir() const;

    std::unique_ptr<QTemporaryDir> m_home;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// script, settings or faults of another. Replacing the pointer deletes the former folder with all
// it holds.
void TestCommands::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

// Runs the tool to its end with input as its whole standard input. A tool that cannot be started,
// or that crashes, gives exit code -1, which matches no code the tests expect.
TestCommands::Run TestCommands::run(const QStringList& arguments, const QByteArray& input) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home->path());
    // With these two set, the tool's files could land outside the temporary home, away from the
    // path demoDataDir() builds and among the user's own.
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    // No system MIDI service may answer for a unit: no JACK server is started
    // for the tool, and none of another test is reached.
    env.insert("JACK_NO_START_SERVER", "1");
    env.insert("JACK_DEFAULT_SERVER", "tessaro-cli-test-none");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSARO_CLI), arguments);
    if (!process.waitForStarted(30000))
        return {};
    process.write(input);
    // Closing the channel gives the tool the end of its input; without it "send -" would go on
    // waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    Run result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

TestCommands::Run TestCommands::simulate(QStringList arguments, const QByteArray& input) const
{
    arguments.prepend(QStringLiteral("--simulate"));
    return run(arguments, input);
}

QString TestCommands::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_home->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Where the tool keeps its files in --simulate runs, as seen from the temporary home: the unit's
// state and the script library. It must match the tool's own choice of folder, or state written
// here goes unread.
QString TestCommands::demoDataDir() const
{
    return m_home->filePath(".local/share/Zekanor/Tessaro Editor Demo");
}

// The simulated unit's script as its state file holds it.
QString TestCommands::unitScript() const
{
    QFile file(demoDataDir() + "/SimulatedUnit.json");
    // No state file gives an empty string, so a comparison with an expected script fails plainly.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value("script").toString();
}

// Faults are merged into the state already there, so a script or settings from an earlier run
// stay. Before the first run there is no file and the state holds the faults alone. They stay in
// the file for later runs in the same home.
void TestCommands::setFaults(const QJsonObject& faults) const
{
    QDir().mkpath(demoDataDir());
    QFile file(demoDataDir() + "/SimulatedUnit.json");
    QJsonObject state;
    if (file.open(QIODevice::ReadOnly))
        state = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    state["faults"] = faults;
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(state).toJson());
}

// ---------------------------------------------------------------------------

// The tool runs on QtCore alone: no display, widget, QML or GL library is in
// the running process.
void TestCommands::loadsNoDisplayLibrary()
{
    // Not run(), because the process must still be alive while its memory map is read; the
    // 60-second monitor keeps it so.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home->path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSARO_CLI),
                  {"--simulate", "monitor", "--timeout", "60"});
    QVERIFY(process.waitForStarted(30000));
    QByteArray err;
    // Each read returns only what is new, so the pieces are added up until the word appears. By
    // then the tool is at work and past its start-up.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("Monitoring"), 60000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // The map goes away with the process, so it is read in full before terminate().
    const QByteArray mapped = maps.readAll();
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    // terminate() sends SIGTERM; a code of 0 shows that the tool handles it as an ordinary end of
    // monitoring.
    QCOMPARE(process.exitCode(), 0);

    // Shows that the map is a real one: an empty read would pass every check below.
    QVERIFY(mapped.contains("libQt6Core"));
    for (const char* library : {"libQt6Gui", "libQt6Qml", "libQt6Quick", "libQt6Widgets",
                                "libGL", "libEGL", "libxcb", "libQt6Svg"})
        QVERIFY2(!mapped.contains(library), library);
}

void TestCommands::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // on stdout for 0, in the failure line otherwise

    QTest::newRow("help") << QStringList{"--help"} << 0 << "tessaro COMMAND";
    QTest::newRow("command help") << QStringList{"send", "--help"} << 0 << "--replace";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "tessaro 1.1.1";
    QTest::newRow("no command") << QStringList{} << 2 << "No command given";
    QTest::newRow("unknown command") << QStringList{"flash"} << 2 << "Unknown command 'flash'";
    QTest::newRow("unknown option") << QStringList{"list", "--fast"} << 2 << "fast";
    QTest::newRow("option of another command")
        << QStringList{"list", "--yes"} << 2 << "'list' takes no option --yes";
    QTest::newRow("send without file") << QStringList{"send"} << 2 << "'send' needs FILE|-";
    QTest::newRow("extra argument") << QStringList{"read", "x.py"} << 2 << "'read' does not take 'x.py'";
    QTest::newRow("library without action") << QStringList{"library", "rename"} << 2
                                            << "usage: tessaro library";
}

void TestCommands::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    // run() without --simulate leaves the tool no unit to find. The plain list command ends with 3
    // in that case, as noUnitFound() checks, so the 2 expected for "list --fast" shows that
    // options are judged before any search.
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(result.out.contains(expected.toUtf8()), result.out);
    } else {
        // Checked first, as first() below needs an entry; it also holds the tool to a single
        // failure line.
        QCOMPARE(result.failures().size(), 1);
        QVERIFY2(result.failures().first().contains(expected), qPrintable(result.failures().first()));
        QVERIFY(result.out.isEmpty());
    }
}

void TestCommands::listsTheUnit()
{
    const Run text = simulate({"list"});
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains("Tessaro Demo"), text.out);
    // A fresh simulated unit starts at 1.1.0, below the 1.1.1 that updatesTheFirmware() installs,
    // hence the note here and needsUpdate below.
    QVERIFY(text.out.contains("1.1.0 (needs update)"));

    const Run json = simulate({"list", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray units = json.json().value("units").toArray();
    QCOMPARE(units.size(), 1);
    const QJsonObject unit = units.first().toObject();
    QCOMPARE(unit["name"].toString(), "Tessaro Demo");
    QCOMPARE(unit["sysexId"].toInt(), 1);
    QCOMPARE(unit["product"].toString(), "Tessaro");
    QCOMPARE(unit["firmware"].toString(), "1.1.0");
    QCOMPARE(unit["needsUpdate"].toBool(), true);
    QCOMPARE(unit["inputPort"].toString(), "Tessaro Demo MIDI");
    QCOMPARE(unit["outputPort"].toString(), "Tessaro Demo MIDI");
}

void TestCommands::sendsAndReadsBack()
{
    const QByteArray script = "from tessaro import *\nprint(\"hi\")\n";
    const QString file = writeFile("hi.py", script);
    const Run sent = simulate({"send", file, "--json"});
    QCOMPARE(sent.exitCode, 0);
    // The script is plain ASCII, so its 34 bytes in the file are also the bytes sent.
    QCOMPARE(sent.json().value("bytes").toInt(), script.size());
    QCOMPARE(unitScript(), QString::fromUtf8(script));

    // A new process reads what the first one sent, and the output must be the script to the byte,
    // with no heading or added line end.
    const Run read = simulate({"read"});
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out, script);

    // From standard input, and the JSON form of read.
    const Run piped = simulate({"send", "-"}, "print(\"piped\")\n");
    QCOMPARE(piped.exitCode, 0);
    const Run json = simulate({"read", "--json"});
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.json().value("script").toString(), "print(\"piped\")\n");
    QCOMPARE(json.json().value("unit").toObject().value("name").toString(), "Tessaro Demo");
}

void TestCommands::readsToAFile()
{
    QVERIFY(simulate({"send", writeFile("a.py", "x = 1\n")}).exitCode == 0);
    const QString target = m_home->filePath("out.py");
    const Run read = simulate({"read", "-o", target});
    QCOMPARE(read.exitCode, 0);
    QVERIFY(read.out.isEmpty());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("x = 1\n"));

    // A folder that does not exist is refused before the unit is asked.
    const Run bad = simulate({"read", "-o", m_home->filePath("none/out.py")});
    QCOMPARE(bad.exitCode, 2);
    QCOMPARE(bad.failures().size(), 1);
    QVERIFY(bad.failures().first().contains("none/out.py: cannot be written"));
    QVERIFY(!bad.err.contains("Reading"));
}

void TestCommands::refusesABadScript_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("problem");

    // One byte over ScriptLimits::MAX_LENGTH, the smallest length that must be refused.
    QTest::newRow("too long") << QByteArray(6901, 'a') << "the script is 6901 bytes; the unit takes at most 6900";
    // Columns count characters from 1: in y = "€" the opening quote is the fifth and the euro sign
    // the sixth, though it takes three bytes in UTF-8.
    QTest::newRow("beyond Latin-1") << QByteArray("x = 1\ny = \"\xe2\x82\xac\"\n")
                                    << "line 2, column 6: '\u20ac' (U+20AC) cannot be sent";
    // Four UTF-8 bytes and two UTF-16 code units make one character here, so it has to be named by
    // its full code point. It stands third, after "#" and a space.
    QTest::newRow("outside the basic plane") << QByteArray("# \xf0\x9f\x8e\xb9\n")
                                             << "line 1, column 3: '\U0001F3B9' (U+1F3B9)";
    // A lone 0xE9 is a letter in Latin-1 but an incomplete sequence in UTF-8; scripts are read as
    // UTF-8 even though they travel as Latin-1.
    QTest::newRow("not UTF-8") << QByteArray("x = \"\xe9\"\n") << "is not UTF-8 text";
    QTest::newRow("missing file") << QByteArray() << "cannot be read";
}

// Bad input ends with exit code 2 and one line naming the problem, and the
// unit keeps the script it had.
void TestCommands::refusesABadScript()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, problem);

    // Gives the unit a known script first; without it the last check could not tell a kept script
    // from an empty one.
    QCOMPARE(simulate({"send", writeFile("good.py", "print(\"kept\")\n")}).exitCode, 0);
    // An empty row stands for a file that is never written.
    const QString file = script.isEmpty() ? m_home->filePath("missing.py") : writeFile("bad.py", script);
    const Run result = simulate({"send", file, "--json"});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.failures().size(), 1);
    QVERIFY2(result.failures().first().contains(problem), qPrintable(result.failures().first()));
    // --json reports the failure on standard output too, with the same number as the exit code.
    QCOMPARE(result.json().value("error").toObject().value("code").toInt(), 2);
    QCOMPARE(unitScript(), "print(\"kept\")\n");
}

void TestCommands::replacesWhenAsked()
{
    const Run result = simulate({"send", writeFile("euro.py", "x = \"\xe2\x82\xac\"\n"), "--replace", "--json"});
    QCOMPARE(result.exitCode, 0);
    // The euro sign is one UTF-16 code unit, so it is counted once and goes out as one "?".
    QCOMPARE(result.json().value("replaced").toInt(), 1);
    QCOMPARE(unitScript(), "x = \"?\"\n");
}

void TestCommands::reportsAFailedExchange_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    // wrongCrc damages the unit's replies, so commands that read fail; refuseSettingsBlocks
    // strikes on the way out, so the send row needs a fault of its own.
    QTest::newRow("read, damaged reply") << "wrongCrc" << QStringList{"read"} << "No script came from 'Tessaro Demo'";
    QTest::newRow("settings, damaged reply") << "wrongCrc" << QStringList{"settings"}
                                             << "Could not read the settings of 'Tessaro Demo'";
    QTest::newRow("send refused by the port") << "refuseSettingsBlocks" << QStringList{"send", "-"}
                                              << "Could not send the script to 'Tessaro Demo' (SysEx ID 1): The port refused";
}

void TestCommands::reportsAFailedExchange()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    setFaults(QJsonObject{{fault, true}});
    const Run result = simulate(arguments << "--json", "print(1)\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.failures().size(), 1);
    QVERIFY2(result.failures().first().contains(problem), qPrintable(result.failures().first()));
    QCOMPARE(result.json().value("error").toObject().value("code").toInt(), 1);
}

void TestCommands::noUnitFound_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    // No --simulate in this row, so the tool looks at the system's MIDI ports, where run() has
    // kept JACK out of reach.
    QTest::newRow("no MIDI service") << QStringList{"list"} << "No unit found on the MIDI ports";
    QTest::newRow("no unit of that ID") << QStringList{"--simulate", "read", "--unit", "5"}
                                        << "No unit with SysEx ID 5 found; found: 'Tessaro Demo' (SysEx ID 1)";
    QTest::newRow("no unit of that name") << QStringList{"--simulate", "settings", "--unit", "Bench"}
                                          << "No unit named 'Bench' found";
}

void TestCommands::noUnitFound()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.failures().size(), 1);
    QVERIFY2(result.failures().first().contains(problem), qPrintable(result.failures().first()));
}

void TestCommands::changesSettings()
{
    const Run before = simulate({"settings", "--json"});
    QCOMPARE(before.exitCode, 0);
    QCOMPARE(before.json().value("name").toString(), "Tessaro Demo");
    QCOMPARE(before.json().value("sysexId").toInt(), 1);
    QCOMPARE(before.json().value("modeName").toString(), "Python Script");

    const Run changed =
        simulate({"settings", "--name", "Bench", "--id", "9", "--mode", "usb-midi", "--json"});
    QCOMPARE(changed.exitCode, 0);
    QCOMPARE(changed.json().value("name").toString(), "Bench");
    QCOMPARE(changed.json().value("sysexId").toInt(), 9);
    QCOMPARE(changed.json().value("mode").toInt(), 1);
    QCOMPARE(changed.json().value("changed").toBool(), true);

    // The unit answers under its new ID, by name too.
    const Run list = simulate({"list", "--json"});
    // The list comes from a new process, so the new name and ID must have been stored by the unit
    // and not just echoed by the command.
    const QJsonObject unit = list.json().value("units").toArray().first().toObject();
    QCOMPARE(unit["sysexId"].toInt(), 9);
    QCOMPARE(unit["name"].toString(), "Bench");
    QCOMPARE(simulate({"settings", "--unit", "Bench"}).exitCode, 0);
}

void TestCommands::refusesBadSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("ID too high") << QStringList{"--id", "128"} << "--id 128: a SysEx ID lies in 0 to 127";
    QTest::newRow("ID negative") << QStringList{"--id", "-1"} << "--id -1";
    QTest::newRow("ID not a number") << QStringList{"--id", "five"} << "--id five";
    QTest::newRow("unknown mode") << QStringList{"--mode", "drums"} << "--mode drums: not a mode";
    // The record has 32 bytes for the name and the last is kept for the NUL, so 32 characters are
    // one too many.
    QTest::newRow("name too long") << QStringList{"--name", QString(32, 'n')}
                                   << "the name is 32 characters; the unit keeps at most 31";
    QTest::newRow("name not ASCII") << QStringList{"--name", QString::fromUtf8("B\xc3\xbchne")}
                                    << "printable ASCII only";
    QTest::newRow("empty name") << QStringList{"--name", ""} << "--name: the name is empty";
}

void TestCommands::refusesBadSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const Run result = simulate(QStringList{"settings"} << arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.failures().size(), 1);
    QVERIFY2(result.failures().first().contains(problem), qPrintable(result.failures().first()));
    // The refusal comes before the write step starts; the second run then shows that name and ID
    // are as they were.
    QVERIFY(!result.err.contains("Writing"));
    const Run after = simulate({"settings", "--json"});
    QCOMPARE(after.json().value("name").toString(), "Tessaro Demo");
    QCOMPARE(after.json().value("sysexId").toInt(), 1);
}

void TestCommands::monitorsTheUnit()
{
    QCOMPARE(simulate({"send", "-"}, "print(\"one\")\nx = 2\nprint(\"two\", \"three\")\n").exitCode, 0);
    const Run text = simulate({"monitor", "--timeout", "2"});
    QCOMPARE(text.exitCode, 0);
    // Only the two print calls give output; the assignment between them gives none, and print
    // joins its two arguments with a space.
    QCOMPARE(text.out, QByteArray("one\ntwo three\n"));

    const Run json = simulate({"monitor", "--timeout", "2", "--json"});
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.json().value("lines").toArray(), (QJsonArray{"one", "two three"}));

    for (const QString& timeout : {QStringLiteral("0"), QStringLiteral("soon"), QStringLiteral("-3")}) {
        const Run bad = simulate({"monitor", "--timeout", timeout});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY(bad.failures().value(0).contains("--timeout " + timeout));
    }
}

void TestCommands::updatesTheFirmware()
{
    const Run update = simulate({"update", "--yes"});
    QCOMPARE(update.exitCode, 0);
    // Not a terminal: plain progress lines.
    QVERIFY2(update.err.contains("Entering bootloader\n"), update.err);
    QVERIFY(update.err.contains("progress 50%\n"));
    QVERIFY(update.out.contains("from firmware 1.1.0 to 1.1.1"));

    const Run list = simulate({"list", "--json"});
    const QJsonObject unit = list.json().value("units").toArray().first().toObject();
    QCOMPARE(unit["firmware"].toString(), "1.1.1");
    QCOMPARE(unit["needsUpdate"].toBool(), false);

    // The unit now has the firmware the tool would install, so a second update succeeds without
    // doing anything: exit code 0 and updated false.
    const Run again = simulate({"update", "--yes", "--json"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.json().value("updated").toBool(), false);
}

void TestCommands::updateNeedsConfirmation()
{
    // The question is asked on standard error, leaving standard output to results, and "n" from
    // standard input declines it.
    const Run declined = simulate({"update"}, "n\n");
    QCOMPARE(declined.exitCode, 2);
    QVERIFY(declined.err.contains("Update 'Tessaro Demo' (SysEx ID 1) from firmware 1.1.0 to 1.1.1?"));
    QVERIFY(declined.failures().value(0).contains("not confirmed; nothing was sent"));
    QVERIFY(!declined.err.contains("Entering bootloader"));

    const Run list = simulate({"list", "--json"});
    QCOMPARE(list.json().value("units").toArray().first().toObject()["firmware"].toString(), "1.1.0");
}

void TestCommands::refusesABadPackage_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("problem");

    QTest::newRow("missing") << QByteArray() << "no such package file";
    QTest::newRow("not a package") << QByteArray(64, 'x') << "Incorrect file type for this product";
    // The length is given, so the file holds exactly these five bytes. They get past the file type
    // check of the row above but end before the header is complete.
    QTest::newRow("short header") << QByteArray("ZKF\x01\x1a", 5) << "Error reading header";
}

void TestCommands::refusesABadPackage()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, problem);

    const QString file = package.isEmpty() ? m_home->filePath("none.zkf") : writeFile("bad.zkf", package);
    // --yes takes the question out of the way, so exit code 2 comes from the package and not from
    // a missing answer.
    const Run result = simulate({"update", "--yes", "--package", file});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.failures().size(), 1);
    QVERIFY2(result.failures().first().contains(problem), qPrintable(result.failures().first()));
    QVERIFY(!result.err.contains("Entering bootloader"));
}

void TestCommands::libraryListExportImport()
{
    const Run list = simulate({"library", "list", "--json"});
    QCOMPARE(list.exitCode, 0);
    const QJsonArray scripts = list.json().value("scripts").toArray();
    // A fresh library shows five scripts of its own; the import below adds one, hence the six
    // files exported later.
    QCOMPARE(scripts.size(), 5);
    QCOMPARE(scripts.first().toObject()["name"].toString(), "Expression x1");
    // Listing writes no library file.
    QVERIFY(!QFile::exists(demoDataDir() + "/TSRScripts.json"));

    const QString added = writeFile("My Blink.py", "print(\"blink\")\n");
    const Run imported = simulate({"library", "import", added});
    QCOMPARE(imported.exitCode, 0);
    // The new script goes to the end, after the last one already there, and is named after its
    // file without .py.
    QVERIFY(simulate({"library", "list"}).out.endsWith("Thru x2\nMy Blink\n"));

    // Nothing here makes this folder; the export has to create it.
    const QString folder = m_home->filePath("export");
    const Run exported = simulate({"library", "export", folder, "--json"});
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.json().value("files").toArray().size(), 6);
    QFile blink(folder + "/My Blink.py");
    QVERIFY(blink.open(QIODevice::ReadOnly));
    QCOMPARE(blink.readAll(), QByteArray("print(\"blink\")\n"));
    QVERIFY(QFile::exists(folder + "/Expression x1.py"));
}

void TestCommands::libraryImportRefusesBadFiles()
{
    const QString good = writeFile("good.py", "x = 1\n");
    // The first two cases put a good file before the bad one: the absent library file then shows
    // that one bad file stops the whole import, not only its own part.
    const struct {
        QStringList files;
        QString problem;
    } cases[] = {
        {{good, m_home->filePath("missing.py")}, "missing.py: cannot be read"},
        {{good, writeFile("notes.txt", "x")}, "notes.txt: is not a .py file"},
        {{writeFile("latin.py", "x = \"\xe9\"\n")}, "latin.py: is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        const Run result = simulate(QStringList{"library", "import"} << c.files);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.failures().size(), 1);
        QVERIFY2(result.failures().first().contains(c.problem), qPrintable(result.failures().first()));
        QVERIFY(!QFile::exists(demoDataDir() + "/TSRScripts.json"));
    }
}

// A running editor holds the lock beside the library: the tool writes nothing.
void TestCommands::libraryInUseByAnEditor()
{
    QDir().mkpath(demoDataDir());
    const QString library = demoDataDir() + "/" + ScriptListModel::s_defaultScriptFileName;
    // The path comes from ScriptListModel, so the lock taken here is the one that belongs to this
    // library file.
    QLockFile editorLock(ScriptListModel::lockFilePath(library));
    QVERIFY(editorLock.tryLock(0));

    const Run result = simulate({"library", "import", writeFile("a.py", "x = 1\n"), "--json"});
    QCOMPARE(result.exitCode, 4);
    QCOMPARE(result.failures().size(), 1);
    QVERIFY(result.failures().first().contains("in use by a running editor"));
    QCOMPARE(result.json().value("error").toObject().value("code").toInt(), 4);
    QVERIFY(!QFile::exists(library));

    // Reading the library is fine meanwhile; once the editor is gone, importing is too.
    QCOMPARE(simulate({"library", "list"}).exitCode, 0);
    editorLock.unlock();
    // Uses the a.py written for the refused import, so the released lock is what makes the
    // difference.
    QCOMPARE(simulate({"library", "import", m_home->filePath("a.py")}).exitCode, 0);
    QVERIFY(QFile::exists(library));
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
