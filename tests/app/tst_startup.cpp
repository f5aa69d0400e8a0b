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
    void messageTypeRegistered();
};

void TestStartup::exitCode_data()
{
    QTest::addColumn<QString>("mainFile");
    QTest::addColumn<int>("exitCode");

    const QString dir = QStringLiteral(TESSARO_TEST_DATA_DIR "/app/");
    // -1 as the parent sees it on this platform.
    QTest::newRow("syntax error") << dir + "SyntaxError.qml" << 255;
    QTest::newRow("unknown component") << dir + "UnknownType.qml" << 255;
    QTest::newRow("missing file") << dir + "NoSuchFile.qml" << 255;
    QTest::newRow("a window that loads") << dir + "QuitsAtOnce.qml" << 0;
}

// A main window that fails to load ends the process with -1 from the event
// loop; one that loads runs until it closes and ends with 0.
void TestStartup::exitCode()
{
    QFETCH(QString, mainFile);
    QFETCH(int, exitCode);

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(STARTUP_PROBE), {mainFile});
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    // A window left open would keep the process alive past this.
    QVERIFY2(probe.waitForFinished(30000), "the process did not end");
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());

    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == exitCode, qPrintable(errors));
    QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("event loop running"));
    if (exitCode != 0)
        QVERIFY2(errors.contains(QFileInfo(mainFile).fileName()), qPrintable(errors));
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
