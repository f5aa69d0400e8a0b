#include "app/AppStartup.h"
#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"

#include <QtTest>

#include <thread>

// Start-up in a child process, and the meta-type that carries MIDI messages
// across threads.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void exitCode_data();
    void exitCode();
    void commandLine_data();
    void commandLine();
    void messageTypeRegistered();
};

namespace {

struct Run {
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

Run runProbe(const QStringList& arguments, const QString& platform)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(STARTUP_PROBE), arguments);
    if (!probe.waitForStarted())
        return {-1, {}, probe.errorString()};
    // A window left open would keep the process alive past this.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return {-1, probe.readAllStandardOutput(), QStringLiteral("the process did not end")};
    }
    Run run;
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.output = probe.readAllStandardOutput().trimmed();
    run.errors = QString::fromLocal8Bit(probe.readAllStandardError());
    return run;
}

} // namespace

void TestStartup::exitCode_data()
{
    QTest::addColumn<QString>("mainFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");

    const QString dir = QStringLiteral(TESSARO_TEST_DATA_DIR "/app/");
    const QByteArray running("event loop running");
    // -1 as the parent sees it on this platform.
    QTest::newRow("syntax error") << dir + "SyntaxError.qml" << 255 << running;
    QTest::newRow("unknown component") << dir + "UnknownType.qml" << 255 << running;
    QTest::newRow("missing file") << dir + "NoSuchFile.qml" << 255 << running;
    QTest::newRow("a window that loads") << dir + "QuitsAtOnce.qml" << 0 << running;
    // The product's own path: the module's Main, with every image it shows.
    QTest::newRow("the module's main window") << QString() << 0 << running + "\nwindow drawn";
}

// A main window that fails to load ends the process with -1 from the event
// loop; one that loads runs until it closes and ends with 0, having said
// nothing on the error stream about the interface or its images.
void TestStartup::exitCode()
{
    QFETCH(QString, mainFile);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    const Run run = runProbe(mainFile.isEmpty() ? QStringList() : QStringList{mainFile},
                             QStringLiteral("offscreen"));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    QCOMPARE(run.output, output);
    if (exitCode != 0)
        QVERIFY2(run.errors.contains(QFileInfo(mainFile).fileName()), qPrintable(run.errors));
    else
        QVERIFY2(!run.errors.contains(QLatin1String("qrc:/")), qPrintable(run.errors));
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");

    // A platform that does not exist: answering must not need a display.
    const QString none = QStringLiteral("no-such-platform");
    const QString version = QStringLiteral("Tessaro Editor start-up test " TESSARO_VERSION);
    QTest::newRow("--version") << QStringList{"--version"} << none << 0 << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << none << 0 << version << QString();
    QTest::newRow("--help") << QStringList{"--help"} << none << 0
                            << "Usage: startup_probe [options]" << QString();
    QTest::newRow("-h after a Qt option")
        << QStringList{"-reverse", "-h"} << none << 0 << "Usage: startup_probe [options]"
        << QString();
    // Qt's own "-reverse" is not read as -r -e -v...
    QTest::newRow("unknown option") << QStringList{"-reverse", "--frobnicate"}
                                    << QStringLiteral("offscreen") << 1 << QString()
                                    << "startup_probe: unknown option 'frobnicate'";
}

// --help and --version answer on standard output without a display; an
// option neither the program nor Qt knows ends the run with a message.
void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    const Run run = runProbe(arguments, platform);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    QVERIFY2(QString::fromLocal8Bit(run.output).startsWith(output), run.output.constData());
    if (output.startsWith(QLatin1String("Usage")))
        QVERIFY(run.output.contains("--version"));
    if (errors.isEmpty())
        QCOMPARE(run.errors, QString());
    else
        QVERIFY2(run.errors.contains(errors), qPrintable(run.errors));
    QVERIFY(!run.output.contains("event loop running"));
}

// Connections made by signature, as the interface makes them, need the name;
// a queued delivery from another thread copies the bytes unchanged.
void TestStartup::messageTypeRegistered()
{
    AppStartup::registerTypes();
    const QMetaType byName = QMetaType::fromName("std::vector<uint8_t>");
    QVERIFY(byName.isValid());
    QCOMPARE(byName.id(), QMetaType::fromType<std::vector<uint8_t>>().id());

    VirtualMidiBus bus;
    QtRtMIDI::setBackendFactory(bus.factory());
    QtRtMIDI link;
    QtRtMIDI::setBackendFactory({});
    QSignalSpy bySignature(&link, &QtRtMIDI::portListChanged);
    std::vector<uint8_t> received;
    QObject receiver;
    QVERIFY(connect(
        &link, &QtRtMIDI::midiMessageReceived, &receiver,
        [&received](std::vector<uint8_t> m) { received = std::move(m); }, Qt::QueuedConnection));
    QVERIFY(QObject::connect(&link, SIGNAL(midiMessageReceived(std::vector<uint8_t>)), &link,
                             SIGNAL(portListChanged()), Qt::QueuedConnection));

    std::vector<uint8_t> message(8192);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 131);
    std::thread sender([&] { link.emitIncomingDataSignal(message); });
    sender.join();
    QTRY_COMPARE(bySignature.count(), 1);
    QVERIFY(received == message);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
