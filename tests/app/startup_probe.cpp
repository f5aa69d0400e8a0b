#include "app/AppStartup.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

} // namespace

// Starts the application as the start-up test asks and says on standard
// output once the event loop runs. With a window file among the arguments it
// loads that file; without one it takes the product's own path, the module's
// main window, and quits once that window has drawn its first frame.
int main(int argc, char** argv)
{
    AppConfig config;
    config.applicationName = QStringLiteral("Tessaro Editor start-up test");
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            config.mainUrl = QUrl::fromUserInput(QString::fromLocal8Bit(argv[i]));
    }
    config.beforeObjects = [] { QTimer::singleShot(0, [] { say("event loop running"); }); };
    if (config.mainUrl.isEmpty()) {
        config.afterLoad = [](QQmlApplicationEngine& engine) {
            auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
            if (!window) {
                say("the main object is not a window");
                return;
            }
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [] {
                    say("window drawn");
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        };
    }
    return AppStartup::run(argc, argv, config);
}
