#include "app/AppStartup.h"

#include <QTimer>

#include <cstdio>

// Starts the application on the main window file named by the first argument
// and says on standard output once the event loop runs.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    AppConfig config;
    config.applicationName = QStringLiteral("Tessaro Editor start-up test");
    config.mainUrl = QUrl::fromUserInput(QString::fromLocal8Bit(argv[1]));
    config.beforeObjects = [] {
        QTimer::singleShot(0, [] {
            std::puts("event loop running");
            std::fflush(stdout);
        });
    };
    return AppStartup::run(argc, argv, config);
}
