#include "app/AppStartup.h"
#include "app/EditorSettings.h"
#include "app/CommandLine.h"
#include "app/QuitOnSignal.h"

#include "devices/ConnectedDeviceListModel.h"
#include "devices/UnitWatcher.h"
#include "firmware/FirmwareUpdate.h"
#include "log/MessageLogStore.h"
#include "midi/QtRtMIDI.h"
#include "scripts/LogLineLinks.h"
#include "scripts/QmlScriptListModel.h"
#include "scripts/ScriptFiles.h"
#include "scripts/ScriptTextEdit.h"
#include "scripts/ScriptTextTools.h"
#include "scripts/TSRSyntaxHighlighter.h"
#include "transfer/CppInterface.h"
#include "transfer/SettingsTransfer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include <memory>

// The module's types live in this static library; referencing the generated
// registration function keeps the linker from dropping it.
extern void qml_register_types_TessaroEditor();

namespace {

void setIdentity(const AppConfig& config)
{
    QCoreApplication::setOrganizationName(config.organizationName);
    QCoreApplication::setOrganizationDomain(config.organizationDomain);
    QCoreApplication::setApplicationName(config.applicationName);
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    QGuiApplication::setDesktopFileName(config.desktopFileName);
}

} // namespace

void AppStartup::registerTypes()
{
    volatile auto moduleRegistration = &qml_register_types_TessaroEditor;
    Q_UNUSED(moduleRegistration);

    qRegisterMetaType<std::vector<uint8_t>>("std::vector<uint8_t>");
    qmlRegisterType<ConnectedDeviceListModel>("ConnectedDevices", 1, 0,
                                              "ConnectedDeviceListModel");
    qmlRegisterType<UnitWatcher>("ConnectedDevices", 1, 0, "UnitWatcher");
    qmlRegisterType<QtRtMIDI>("MIDI", 1, 0, "MIDI");
    qmlRegisterType<MessageLogStore>("MessageLogs", 1, 0, "MessageLogStore");
    qmlRegisterType<QmlScriptListModel>("Scripts", 1, 0, "ScriptListModel");
    qmlRegisterType<ScriptTextTools>("Scripts", 1, 0, "ScriptTextTools");
    qmlRegisterType<ScriptTextEdit>("Scripts", 1, 0, "ScriptTextEdit");
    qmlRegisterType<LogLineLinks>("Scripts", 1, 0, "LogLineLinks");
    qmlRegisterType<ScriptFiles>("Scripts", 1, 0, "ScriptFiles");
    qmlRegisterType<EditorSettings>("Session", 1, 0, "EditorSettings");
    qmlRegisterType<TSRSyntaxHighlighter>("TSRSyntaxHighlighter", 1, 0, "TSRSyntaxHighlighter");
    // Registered here rather than declared in its header: the class lives in
    // the display-free engine library, outside the interface module's target.
    qmlRegisterType<CppInterface>("TessaroEditor", 1, 0, "CppInterface");
}

void AppStartup::publishObjects(QQmlEngine& engine)
{
    // One updater for the whole process; never deleted, so its timer never
    // outlives the application object.
    static FirmwareUpdate* firmwareUpdate = new FirmwareUpdate();
    engine.rootContext()->setContextProperty(QStringLiteral("firmwareUpdate"), firmwareUpdate);
    // Created once and kept until the process ends, whichever engines come and go.
    static CppInterface cppInterface;
    engine.rootContext()->setContextProperty(QStringLiteral("cppInterface"), &cppInterface);
    SettingsTransfer::registerSingleton(&engine);
    cppInterface.setSettingsTransfer(SettingsTransfer::s_instance);
}

int AppStartup::run(int argc, char** argv, const AppConfig& config)
{
    const CommandLine commandLine(config.applicationName, config.description);
    if (const auto exitCode = commandLine.answerInformation(CommandLine::fromArgv(argc, argv)))
        return *exitCode;
    QGuiApplication app(argc, argv);
    if (const auto exitCode = commandLine.rejectUnknown(QCoreApplication::arguments()))
        return *exitCode;
    // A kill or a logout ends the run as closing the window does: the
    // library is written as the window's objects go.
    QuitOnSignal quitOnSignal;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    // Resources of the module sit under /qt/qml on every Qt version we build with.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    setIdentity(config);
    if (config.beforeObjects)
        config.beforeObjects();
    registerTypes();
    publishObjects(*engine);

    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);

    if (!config.mainUrl.isEmpty()) {
        engine->load(config.mainUrl);
    } else {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        engine->loadFromModule("TessaroEditor", "Main");
#else
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/TessaroEditor/qml/Main.qml")));
#endif
    }
    if (config.afterLoad && !engine->rootObjects().isEmpty())
        config.afterLoad(*engine);
    const int result = app.exec();
    engine.reset();
    return result;
}

int qMain(int argc, char** argv)
{
    return AppStartup::run(argc, argv, AppConfig{});
}
