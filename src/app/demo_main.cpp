#include "app/AppStartup.h"
#include "simulator/SimulatedSetup.h"

#include <memory>

// The editor with a simulated unit in place of the system's MIDI service, and
// an application name of its own, so that it never reads or writes a real
// user's settings or script library.
int main(int argc, char** argv)
{
    // Declared first so that it outlives the engine and every device link in it.
    std::unique_ptr<SimulatedSetup> setup;
    std::shared_ptr<SimulatedUnit> unit;

    AppConfig config;
    config.applicationName = QStringLiteral("Tessaro Editor Demo");
    config.beforeObjects = [&] {
        setup = std::make_unique<SimulatedSetup>();
        // An older firmware than the built-in one, so that the update can be tried.
        unit = setup->addUnit(setup->addPair("Tessaro Demo MIDI"), 1, "Tessaro Demo", {1, 1, 0});
        unit->setRestartDuration(std::chrono::milliseconds(1000));
    };
    const int result = AppStartup::run(argc, argv, config);
    unit.reset();
    return result;
}
