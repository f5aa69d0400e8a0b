// A second editor for the interface tests: the real application, started
// the way the product starts, on the test's library and a MIDI bus of its
// own. It may type an edit into the editor, then says on standard output
// that it is ready and whether its library is read-only.
//   qml_editor_child <application name> [--save-delay ms] [--edit text]
#include "ObjectTree.h"
#include "app/AppStartup.h"
#include "midi/QtRtMIDI.h"
#include "simulator/VirtualMidiBus.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {

QString option(int argc, char** argv, const char* name)
{
    for (int i = 2; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <application name> [--save-delay ms] [--edit text]\n", argv[0]);
        return 2;
    }
    // The same test locations as the test program that started it.
    QStandardPaths::setTestModeEnabled(true);
    std::unique_ptr<VirtualMidiBus> bus;
    const QString saveDelay = option(argc, argv, "--save-delay");
    const QString edit = option(argc, argv, "--edit");

    AppConfig config;
    config.applicationName = QString::fromLocal8Bit(argv[1]);
    config.beforeObjects = [&] {
        bus = std::make_unique<VirtualMidiBus>();
        QtRtMIDI::setBackendFactory(bus->factory());
    };
    config.afterLoad = [&](QQmlApplicationEngine& engine) {
        QObject* window = engine.rootObjects().constFirst();
        QObject* library = ObjectTree::find(window, QStringLiteral("scriptListModel"));
        QObject* editor = ObjectTree::find(window, QStringLiteral("scriptTextArea"));
        if (!library || !editor)
            qFatal("the main window has no library or editor");
        if (!saveDelay.isEmpty())
            library->setProperty("saveDelay", saveDelay.toInt());
        if (!edit.isEmpty() && !editor->property("readOnly").toBool())
            editor->setProperty("text", edit);
        std::printf("ready readOnly=%d\n", library->property("readOnly").toBool() ? 1 : 0);
        std::fflush(stdout);
    };
    // The options above are the child's, not the application's.
    int appArgc = 1;
    return AppStartup::run(appArgc, argv, config);
}
