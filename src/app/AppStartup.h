#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QQmlApplicationEngine;
class QQmlEngine;

// How one run of the application is wired: who it is and which window it loads.
struct AppConfig {
    QString organizationName = QStringLiteral("Zekanor");
    QString organizationDomain = QStringLiteral("zekanor.com");
    QString applicationName = QStringLiteral("Tessaro Editor");
    // The one line under the usage in --help.
    QString description = QStringLiteral(
        "Programs and configures Tessaro MIDI units: scripts, settings and firmware.");
    // The installed desktop entry, which desktops match the windows with.
    QString desktopFileName = QStringLiteral("com.zekanor.TessaroEditor");
    // Empty: the component "Main" of the module "TessaroEditor".
    QUrl mainUrl;
    // Runs after the identity is set and before any logic object exists,
    // e.g. to put the simulated MIDI bus in place of the system's MIDI service.
    std::function<void()> beforeObjects;
    // Runs once the main window is loaded, before the event loop starts,
    // e.g. to point the demo's download window at a local server.
    std::function<void(QQmlApplicationEngine&)> afterLoad;
};

// Wires the logic objects to the interface engine and runs the event loop.
namespace AppStartup {
int run(int argc, char** argv, const AppConfig& config);

// The type registrations and context properties of a run, without loading a
// window. Used by run() and by the interface tests, which load their own root.
void registerTypes();
void publishObjects(QQmlEngine& engine);
} // namespace AppStartup

// The application's entry function: the product's identity, the real MIDI service.
int qMain(int argc, char** argv);
