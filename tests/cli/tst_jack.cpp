/*
 * Runs the command-line tool in child processes against one unit process, both attached to the
 * same JACK server, and checks exit codes, text output and JSON. The server has to be up before
 * the unit, and the unit is started with a script file written to a temporary directory that also
 * serves as the tool's home. Qt Test runs the slots in declaration order and they share that one
 * unit, so they build on each other: the stored script must be read before another is sent, and
 * the name given by the settings test is expected again after the firmware update.
 */
#include "cli/support/ToolRun.h"
#include "midi/support/JackServer.h"
#include "unit/support/UnitProgram.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// The command-line tool against tessaro-unit over a JACK server: every
// command a process of its own, as over the system's MIDI service with a
// real unit on it.
class TestJack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsTheStoredScript();
    void sendsAScriptThatRuns();
    void changesAndReadsBackSettings();
    void updatesTheFirmware();

private:
    using Run = ToolRun;

    Run tool(const QStringList& arguments);

    // Declared before m_unit, whose initializer takes it. Destruction runs the other way round, so
    // the unit object goes while the server object still exists.
    JackServer m_server;
    QTemporaryDir m_home;
    UnitProgram m_unit{QStringLiteral(TESSARO_UNIT), m_server};
};

namespace
{

constexpr int PERIOD = 128;
constexpr int WAIT_MS = 30000;
const QString UNIT_NAME = QStringLiteral("Tessaro CLI");
const QString STORED_SCRIPT = QStringLiteral("print(\"stored\")\n");

} // namespace

TestJack::Run TestJack::tool(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = m_server.environment();
    // Keeps the tool away from the user's own files. The two XDG variables have to go as well,
    // since they would take precedence over HOME when data and settings paths are worked out.
    env.insert("HOME", m_home.path());
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSARO_CLI), arguments);
    Run result;
    if (!process.waitForStarted(WAIT_MS))
        return result;
    // The tool sees end of file on its standard input, so a command that reads from it cannot sit
    // waiting for a reply.
    process.closeWriteChannel();
    // The unit's output is taken meanwhile: a full pipe would stop the unit's
    // main thread. The update alone runs for a while; the limit is only
    // against a hang.
    const bool ended = QTest::qWaitFor(
        [&] {
            m_unit.output();
            return process.state() == QProcess::NotRunning;
        },
        300000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    // A crashed or killed process has no meaningful exit code. Both become -1, so a hang cut off
    // above also fails every check for exit code 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // What a user would see, in the test's log.
    qInfo().noquote() << "$ tessaro" << arguments.join(' ') << "\n"
                      << result.err + result.out << "exit" << result.exitCode;
    return result;
}

void TestJack::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_server.start(PERIOD), qPrintable(m_server.errorText()));

    const QString scriptFile = m_home.filePath(QStringLiteral("stored.py"));
    QFile file(scriptFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(STORED_SCRIPT.toUtf8());
    // Closing flushes the text to disk before the unit is given the path.
    file.close();

    // The tests rely on these values: ID 7 is compared in the list, and firmware 1.1.0 has to
    // count as outdated for the update test to begin with needsUpdate set.
    QVERIFY2(m_unit.start(UNIT_NAME, {QStringLiteral("--sysex-id"), QStringLiteral("7"),
                                      QStringLiteral("--firmware"), QStringLiteral("1.1.0"),
                                      QStringLiteral("--script"), scriptFile}),
             m_unit.output().constData());
}

void TestJack::cleanupTestCase()
{
    m_unit.stop();
    m_server.stop();
}

void TestJack::readsTheStoredScript()
{
    const Run list = tool({"list", "--json"});
    QVERIFY2(list.exitCode == 0, list.report().constData());
    const QJsonArray units = list.json().value("units").toArray();
    QCOMPARE(units.size(), 1);
    QCOMPARE(units.first().toObject().value("name").toString(), UNIT_NAME);
    QCOMPARE(units.first().toObject().value("sysexId").toInt(), 7);

    const Run read = tool({"read"});
    QVERIFY2(read.exitCode == 0, read.report().constData());
    // Compares the whole of standard output, so a plain read may print nothing there except the
    // script itself.
    QCOMPARE(QString::fromUtf8(read.out), STORED_SCRIPT);
}

void TestJack::sendsAScriptThatRuns()
{
    const QString path = m_home.filePath(QStringLiteral("sent.py"));
    const QByteArray script = "print(\"from the terminal\")\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();

    const Run sent = tool({"send", path});
    QVERIFY2(sent.exitCode == 0, sent.report().constData());
    // The printed line shows that the unit ran the script; the read further down shows that it
    // also holds it.
    QVERIFY2(m_unit.waitForOutput(UNIT_NAME + QStringLiteral(" prints: from the terminal")),
             m_unit.output().constData());

    const Run read = tool({"read", "--json"});
    QVERIFY2(read.exitCode == 0, read.report().constData());
    QCOMPARE(read.json().value("script").toString(), QString::fromUtf8(script));
}

void TestJack::changesAndReadsBackSettings()
{
    const Run changed = tool({"settings", "--name", "Stage Left", "--id", "12", "--mode", "usb-midi"});
    QVERIFY2(changed.exitCode == 0, changed.report().constData());

    // A run of its own finds the unit under its new ID and reads the record.
    const Run read = tool({"settings", "--unit", "12", "--json"});
    QVERIFY2(read.exitCode == 0, read.report().constData());
    QCOMPARE(read.json().value("name").toString(), QStringLiteral("Stage Left"));
    QCOMPARE(read.json().value("sysexId").toInt(), 12);
    // The mode is given as the word usb-midi and comes back in the JSON as the number 1.
    QCOMPARE(read.json().value("mode").toInt(), 1);
}

void TestJack::updatesTheFirmware()
{
    const Run before = tool({"list", "--json"});
    QVERIFY2(before.exitCode == 0, before.report().constData());
    QCOMPARE(before.json().value("units").toArray().first().toObject().value("needsUpdate").toBool(),
             true);

    const Run update = tool({"update", "--yes", "--json"});
    // The tool's report covers its own side only, so a failed update also logs the last 4000 bytes
    // of what the unit printed.
    if (update.exitCode != 0)
        qInfo().noquote() << "tessaro-unit:\n" << m_unit.output().right(4000);
    QVERIFY2(update.exitCode == 0, update.report().constData());
    QCOMPARE(update.json().value("updated").toBool(), true);

    const Run after = tool({"list", "--json"});
    QVERIFY2(after.exitCode == 0, after.report().constData());
    const QJsonObject unit = after.json().value("units").toArray().first().toObject();
    QCOMPARE(unit.value("needsUpdate").toBool(), false);
    QCOMPARE(unit.value("name").toString(), QStringLiteral("Stage Left"));
}

QTEST_GUILESS_MAIN(TestJack)
#include "tst_jack.moc"
