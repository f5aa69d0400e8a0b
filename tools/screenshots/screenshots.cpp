// Renders the editor's windows to PNG files, for looking at the layout.
#include "app/AppStartup.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

namespace {

void settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool grab(QQuickWindow* window, const QString& dir, const QString& name)
{
    settle();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = window->grabWindow().save(path);
    qInfo("%s %s", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outDir);
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Screenshots"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    AppStartup::registerTypes();
    AppStartup::publishObjects(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TessaroEditor/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->resize(1024, 768);
    grab(window, outDir, QStringLiteral("main-not-connected"));
    window->resize(800, 600);
    grab(window, outDir, QStringLiteral("main-minimum-size"));
    return 0;
}
