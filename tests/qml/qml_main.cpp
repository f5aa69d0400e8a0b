// Runs the interface tests (tst_*.qml) against the real main window, with
// simulated units on the virtual bus in place of the system's MIDI service.
#include "app/AppStartup.h"
#include "firmware/FirmwareUpdate.h"
#include "harness/ChildEditor.h"
#include "harness/TextLayoutWatch.h"
#include "harness/UnitControl.h"
#include "midi/QtRtMIDI.h"
#include "simulator/DemoScriptList.h"
#include "simulator/LocalScriptServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <memory>

class InterfaceTestSetup : public QObject {
    Q_OBJECT

public:
    InterfaceTestSetup()
    {
        // Settings and the library file go to a test location, never the user's.
        QStandardPaths::setTestModeEnabled(true);
    }

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
        // Each test file runs in a process of its own, side by side with the
        // others: each gets its own settings and library file.
        QCoreApplication::setApplicationName(QStringLiteral("Tessaro Editor Interface Tests ")
                                             + testFileName());
        m_units = std::make_unique<UnitControl>();
        m_server = std::make_unique<LocalScriptServer>();
        m_child = std::make_unique<ChildEditor>();
        m_layoutWatch = std::make_unique<TextLayoutWatch>();
        QtRtMIDI::setBackendFactory(m_units->bus().factory());
        AppStartup::registerTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppStartup::publishObjects(*engine);
        m_units->setUpdater(qobject_cast<FirmwareUpdate*>(
            engine->rootContext()->contextProperty(QStringLiteral("firmwareUpdate")).value<QObject*>()));
        engine->rootContext()->setContextProperty(QStringLiteral("unitControl"), m_units.get());
        engine->rootContext()->setContextProperty(QStringLiteral("scriptServer"), m_server.get());
        engine->rootContext()->setContextProperty(QStringLiteral("childEditor"), m_child.get());
        engine->rootContext()->setContextProperty(QStringLiteral("layoutWatch"), m_layoutWatch.get());
        engine->rootContext()->setContextProperty(QStringLiteral("demoScriptList"),
                                                  QString::fromUtf8(DemoScriptList::json()));
    }

    void cleanupTestCase()
    {
        m_units->unplugAll();
    }

private:
    static QString testFileName()
    {
        const QStringList args = QCoreApplication::arguments();
        const int at = args.indexOf(QStringLiteral("-input"));
        return at >= 0 && at + 1 < args.size() ? QFileInfo(args[at + 1]).baseName()
                                                : QStringLiteral("all");
    }

    std::unique_ptr<UnitControl> m_units;
    std::unique_ptr<LocalScriptServer> m_server;
    std::unique_ptr<ChildEditor> m_child;
    std::unique_ptr<TextLayoutWatch> m_layoutWatch;
};

QUICK_TEST_MAIN_WITH_SETUP(interface, InterfaceTestSetup)

#include "qml_main.moc"
