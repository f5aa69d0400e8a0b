// Renders the main window, connected and not, each popup and dialog, and the
// minimum size, to PNG files for checking the layout by eye.
#include "ObjectTree.h"
#include "app/AppStartup.h"
#include "midi/QtRtMIDI.h"
#include "simulator/DemoScriptList.h"
#include "simulator/LocalScriptServer.h"
#include "simulator/SimulatedUnit.h"
#include "simulator/VirtualMidiBus.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Waits with an event loop running, so that bindings, animations, timers and the simulated parts
// go on meanwhile; a plain sleep would stop them. It is a fixed time, not a sign that the window
// has finished.
void settle(int ms = 400)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Drives one window through the object names in its QML and saves pictures of it. The window is
// not owned: its engine must live as long as this is used.
class Shooter {
public:
    Shooter(QQuickWindow* window, QString dir) : m_window(window), m_dir(std::move(dir)) {}

    // Never returns null: a name that is not found ends the program. The search is made anew at
    // each call, so objects created since the last one are found too.
    QObject* object(const char* name)
    {
        QObject* found = ObjectTree::find(m_window, QString::fromLatin1(name));
        if (!found)
            qFatal("no object named %s", name);
        return found;
    }

    // For functions written in QML, whose untyped arguments and results are passed as QVariant. An
    // invalid arg means that the method is called with no argument at all.
    QVariant call(const char* name, const char* method, const QVariant& arg = QVariant())
    {
        QVariant result;
        QObject* target = object(name);
        const bool ok = arg.isValid()
            ? QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result),
                                        Q_ARG(QVariant, arg))
            : QMetaObject::invokeMethod(target, method, Q_RETURN_ARG(QVariant, result));
        if (!ok)
            qFatal("cannot call %s.%s", name, method);
        return result;
    }

    // For methods without arguments whose result, if they have one, is not needed.
    void invoke(const char* name, const char* method)
    {
        if (!QMetaObject::invokeMethod(object(name), method))
            qFatal("cannot call %s.%s", name, method);
    }

    // A left click in the middle of the item, as the mouse gives it.
    void click(const char* name)
    {
        auto* item = qobject_cast<QQuickItem*>(object(name));
        if (!item)
            qFatal("%s is not an item", name);
        // The middle is taken in the item's own coordinates and then mapped: for an item of 100 by
        // 40 it is (50, 20) before the item's place in the window is added.
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QPointF global = m_window->mapToGlobal(at);
        // The press lists the left button as held and the release lists none, as Qt reports a real
        // click. sendEvent returns after the event is handled, so the event can live on the stack.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, global, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_window, &event);
        }
    }

    // The mouse leaves for the logo, taking its hover and tooltip with it.
    void hoverAway()
    {
        // Measured from the right edge, so the point follows the window's width: x is 874 at 1024
        // wide.
        const QPointF at(m_window->width() - 150, 30);
        QMouseEvent event(QEvent::MouseMove, at, m_window->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &event);
    }

    // The property must be one the object declares: setProperty makes a dynamic property of an
    // unknown name, and nothing on screen changes.
    void set(const char* name, const char* property, const QVariant& value)
    {
        object(name)->setProperty(property, value);
    }

    // Sets the size for every picture, so a special size does not carry over: a shot at 800 by 600
    // is followed by one at 1024 by 768 unless another size is given.
    void shoot(const char* file, QSize size = QSize(1024, 768))
    {
        m_window->resize(size);
        settle();
        const QString path = m_dir + QLatin1Char('/') + QLatin1String(file) + QStringLiteral(".png");
        const bool ok = m_window->grabWindow().save(path);
        qInfo("%s %s", ok ? "wrote" : "FAILED to write", qPrintable(path));
    }

private:
    QQuickWindow* m_window;
    QString m_dir;
};

} // namespace

// The steps share one window and depend on their order. Whatever a step opens it closes again, or
// it would show in later pictures; the selected script and the scripts added stay.
int main(int argc, char** argv)
{
    // Must come before any standard path is asked for: test mode moves them away from the user's
    // own folders, and a file is removed from one of them below.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outDir);
    // Both names are part of the application data path, so they are set before the path is built
    // for the removal below.
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Screenshots"));
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  + QStringLiteral("/TSRScripts.json"));

    // Declared before the engines, as the script server is, so that both are destroyed after them.
    VirtualMidiBus bus;
    // Set before the application's objects are published and the QML is loaded, so that links made
    // from there on use the simulated bus.
    QtRtMIDI::setBackendFactory(bus.factory());

    LocalScriptServer scripts;
    scripts.setDocument(QString::fromUtf8(DemoScriptList::json()));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    AppStartup::registerTypes();
    AppStartup::publishObjects(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TessaroEditor/qml/Main.qml")));
    // load() returns nothing; a QML file that failed to load shows as an empty list of root
    // objects.
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    Shooter shots(window, outDir);

    shots.shoot("main-not-connected");

    // Plugged in only after the first picture, which shows the window without a unit. The rescan
    // then makes the window look for it before any text is sent.
    auto unit = SimulatedUnit::plugIn(bus, bus.addPortPair("Tessaro port 1"), 5, "Pedalboard");
    shots.call("connectedDeviceComboBox", "rescanDevices");
    unit->sendText("Script started\n");
    unit->sendText("note on 60\nnote off 60\n");
    // An error report: its line reference shows as a link.
    unit->sendText("Traceback (most recent call last):\n  File \"<stdin>\", line 3, in <module>\n"
                   "NameError: name 'pedal' isn't defined\n");
    bus.waitIdle();
    shots.set("scriptListView", "currentIndex", 1);
    shots.shoot("main-connected");
    shots.shoot("main-minimum-size", QSize(800, 600));

    shots.invoke("scriptEditor", "openFind");
    shots.set("findField", "text", QStringLiteral("showing_first"));
    QMetaObject::invokeMethod(shots.object("scriptEditor"), "findAgain", Q_ARG(QVariant, false));
    shots.shoot("find-bar");
    shots.set("findField", "text", QStringLiteral("no such words"));
    QMetaObject::invokeMethod(shots.object("scriptEditor"), "findAgain", Q_ARG(QVariant, false));
    shots.shoot("find-not-found");
    shots.invoke("scriptEditor", "openGoToLine");
    shots.shoot("go-to-line");
    shots.invoke("findBar", "close");

    shots.click("scriptMenuButton");
    shots.shoot("script-menu");
    QMetaObject::invokeMethod(shots.object("scriptMenu"), "close");
    settle();
    shots.hoverAway();

    QMetaObject::invokeMethod(window, "openExport");
    // With the wait inside shoot() the dialog gets 1200 ms in all before its picture is taken.
    settle(800);
    shots.shoot("export-dialog");
    shots.invoke("exportDialog", "reject");
    QMetaObject::invokeMethod(window, "openImport");
    settle(800);
    shots.shoot("import-dialog");
    shots.invoke("importDialog", "reject");

    // The menu is reached through the combo box's popup property, not by an object name of its
    // own.
    QObject* deviceMenu = shots.object("connectedDeviceComboBox")->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(deviceMenu, "open");
    shots.shoot("device-menu");
    QMetaObject::invokeMethod(deviceMenu, "close");

    QMetaObject::invokeMethod(shots.object("updateRequestDialog"), "open");
    shots.shoot("update-needed");
    QMetaObject::invokeMethod(shots.object("updateRequestDialog"), "close");

    // The dialog opened without a loaded package stays idle; show a state
    // it passes through.
    QMetaObject::invokeMethod(shots.object("updateDialog"), "open");
    settle();
    shots.call("updateDialog", "statusMessage", QStringLiteral("Update in progress"));
    shots.call("updateDialog", "setProgress", 0.4);
    shots.shoot("update-progress");
    shots.set("updateDialog", "done", true);
    QMetaObject::invokeMethod(shots.object("updateDialog"), "close");

    shots.set("globalSettingsWindow", "visible", true);
    shots.shoot("settings");
    shots.shoot("settings-minimum-size", QSize(800, 600));
    shots.shoot("settings-large", QSize(1920, 1080));
    // The error is shown over the settings, so its dialog is closed first and the settings are
    // hidden after it.
    shots.call("globalSettingsWindow", "showError", QStringLiteral("Error reading settings from device."));
    shots.shoot("settings-error");
    QMetaObject::invokeMethod(shots.object("settingsErrorDialog"), "close");
    shots.set("globalSettingsWindow", "visible", false);

    shots.call("scriptListPanel", "askDelete");
    shots.shoot("delete-confirmation");
    // Rejected, so the script stays in the list for the pictures that follow.
    QMetaObject::invokeMethod(shots.object("okCancelDialog"), "reject");

    QString longScript = QStringLiteral("from tessaro import *\n\n");
    // The opening is 23 characters and each line adds 60, so the loop stops after 118 lines, at
    // 7103.
    while (longScript.size() < 7100)
        longScript += QStringLiteral("# map the pedal onto controller 11, with a little smoothing\n");
    QObject* library = shots.object("scriptListModel");
    // The arguments are passed as QString, not as QVariant as for the QML functions above: the
    // types named here must match those of the method.
    QMetaObject::invokeMethod(library, "addScript", Q_ARG(QString, QStringLiteral("Long Script")),
                              Q_ARG(QString, longScript));
    // The count is read after the script is added, so this is the last row of the longer list.
    shots.set("scriptListView", "currentIndex", shots.object("scriptListView")->property("count").toInt() - 1);
    shots.shoot("length-warning");
    QMetaObject::invokeMethod(shots.object("messageDialog"), "close");
    // The same script with the warning closed, so that the counter can be seen.
    shots.shoot("counter-over-limit");

    // Set before the window is opened, so that it already points to the local server by then.
    shots.set("downloadScriptWindow", "sourceUrl", scripts.url());
    QMetaObject::invokeMethod(shots.object("downloadScriptWindow"), "open");
    settle(800);
    shots.shoot("download");
    shots.shoot("download-minimum-size", QSize(800, 600));
    QMetaObject::invokeMethod(shots.object("downloadScriptWindow"), "close");

    QMetaObject::invokeMethod(shots.object("helpWindow"), "open");
    shots.shoot("help");
    shots.shoot("help-minimum-size", QSize(800, 600));
    QMetaObject::invokeMethod(shots.object("helpWindow"), "close");

    // The unit is taken off the bus before the second window is loaded. The first engine stays
    // alive, so both windows exist while the read-only library is pictured.
    bus.detach(unit->portPair().output, unit);

    QQmlApplicationEngine second;
    second.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Import paths and published objects belong to one engine and are set again; the registered
    // types hold for the whole process.
    AppStartup::publishObjects(second);
    second.load(QUrl(QStringLiteral("qrc:/qt/qml/TessaroEditor/qml/Main.qml")));
    if (second.rootObjects().isEmpty())
        return 1;
    Shooter readOnly(qobject_cast<QQuickWindow*>(second.rootObjects().first()), outDir);
    // It comes back on the long script the first window showed last.
    QMetaObject::invokeMethod(readOnly.object("messageDialog"), "close");
    readOnly.set("scriptListView", "currentIndex", 1);
    readOnly.shoot("library-read-only");
    return 0;
}
