/*
 * Runs the application's QML window in a benchmark process against simulated MIDI ports. The
 * constructor redirects the settings and data paths and sets up the ports; load() then creates the
 * engine, lets the QML build the window and attaches a frame watch to it. The accessors for
 * window, frames and items rely on load() having run. Waiting is done by turning the event loop by
 * hand, so no exec() is needed.
 */
#include "MainWindowRig.h"

#include "FrameWatch.h"
#include "app/AppStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

MainWindowRig::MainWindowRig(int pairs)
{
    // Settings and library in this run's own folder, removed with it: a
    // library left by one run (bench_editor's 1 MB script) would otherwise be
    // what the next run starts with.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    // In test mode QStandardPaths uses its own test folders and ignores the XDG variables set
    // above.
    QStandardPaths::setTestModeEnabled(false);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZekanorBench"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Bench"));
    m_setup = std::make_unique<SimulatedSetup>();
    for (int p = 0; p < pairs; ++p) {
        const auto pair = m_setup->addPair("Bench pair " + std::to_string(p));
        // Only the first pair gets a unit; the others are ports with nothing added to them. With
        // `pairs` at 0, m_unit stays null and unit() must not be called.
        if (p == 0)
            m_unit = m_setup->addUnit(pair, 5, "Bench");
    }
}

MainWindowRig::~MainWindowRig()
{
    // The watch goes before the engine that owns its window, and both go while the simulated setup
    // and the temporary folder still exist.
    m_frames.reset();
    m_engine.reset();
}

double MainWindowRig::load()
{
    // Static, so the types are registered once per process even when several rigs are loaded.
    static bool registered = false;
    if (!registered) {
        AppStartup::registerTypes();
        registered = true;
    }
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    AppStartup::publishObjects(*m_engine);
    QElapsedTimer timer;
    timer.start();
    // The window exists only once loading is over, so its first frame is
    // found by polling the count of frames the engine's window has drawn.
    qint64 firstFrameNs = -1;
    // Connected before load(), which emits the signal while it runs. Creating the watch inside the
    // handler lets it see the window from its first frame. If loading fails the object is null,
    // m_window stays null and the check below ends the process.
    QObject::connect(m_engine.get(), &QQmlApplicationEngine::objectCreated, m_engine.get(),
                     [&](QObject* object) {
                         m_window = qobject_cast<QQuickWindow*>(object);
                         if (m_window)
                             m_frames = std::make_unique<FrameWatch>(m_window);
                     });
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/TessaroEditor/qml/Main.qml")));
    if (!m_window)
        qFatal("the main window did not load");
    // The watch's clock started later than the timer, and this is the difference. If the timer
    // reads 800 ms when the watch reads 500, base is 300, and a frame at 520 on the watch came 820
    // ms after loading began.
    const qint64 base = timer.nsecsElapsed() - m_frames->now();
    waitFor([&] { return m_frames->frames() > 0; }, 900000);
    firstFrameNs = m_frames->firstFrameAfter(0) + base;
    return firstFrameNs / 1e6;
}

// The folder depends on the organization and application names set in the constructor. It is
// created here so that a caller can write the library before load().
QString MainWindowRig::libraryPath() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/TSRScripts.json");
}

QQuickItem* MainWindowRig::item(const QString& objectName) const
{
    return m_window->findChild<QQuickItem*>(objectName);
}

QObject* MainWindowRig::object(const QString& objectName) const
{
    return m_window->findChild<QObject*>(objectName);
}

// `done` is tested before the time limit, so a condition that already holds returns true without
// any event being handled.
bool MainWindowRig::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}
