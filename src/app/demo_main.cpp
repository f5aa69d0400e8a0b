#include "app/AppStartup.h"
#include "simulator/DemoScriptList.h"
#include "simulator/LocalScriptServer.h"
#include "simulator/SimulatedSetup.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

#include <memory>

namespace
{

// The download window fetches from the local server; the window's own
// address, the maker's site, stays as it is.
void useLocalScripts(QQmlApplicationEngine& engine, const LocalScriptServer& server)
{
    QObject* window = engine.rootObjects().constFirst();
    if (QObject* downloads = window->findChild<QObject*>(QStringLiteral("downloadScriptWindow")))
        downloads->setProperty("sourceUrl", server.url());
    else
        qWarning("The download window was not found; it fetches from the maker's site.");
}

} // namespace

// The editor with a simulated unit in place of the system's MIDI service, a
// local server in place of the maker's site, and an application name of its
// own, so that it never reads or writes a real user's settings or library.
int main(int argc, char** argv)
{
    // Declared first so that it outlives the engine and every device link in it.
    std::unique_ptr<SimulatedSetup> setup;
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<LocalScriptServer> server;

    AppConfig config;
    config.applicationName = QStringLiteral("Tessaro Editor Demo");
    config.description = QStringLiteral(
        "Tessaro Editor on a simulated unit, in place of the system's MIDI service.");
    config.desktopFileName.clear();
    config.beforeObjects = [&] {
        setup = std::make_unique<SimulatedSetup>();
        // An older firmware than the built-in one, so that the update can be tried.
        unit = setup->addUnit(setup->addPair("Tessaro Demo MIDI"), 1, "Tessaro Demo", {1, 1, 0});
        unit->setRestartDuration(std::chrono::milliseconds(1000));
        // A real unit takes a moment over each firmware block; without it the
        // update's progress bar would jump straight to the end.
        SimulatedUnit::Faults pace;
        pace.replyDelay = std::chrono::milliseconds(10);
        unit->setFaults(pace);
        server = std::make_unique<LocalScriptServer>();
        server->setDocument(QString::fromUtf8(DemoScriptList::json()));
        // Closed while the application object, and its event loop, still exist.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [&] { server.reset(); });
    };
    config.afterLoad = [&](QQmlApplicationEngine& engine) { useLocalScripts(engine, *server); };
    const int result = AppStartup::run(argc, argv, config);
    unit.reset();
    return result;
}
