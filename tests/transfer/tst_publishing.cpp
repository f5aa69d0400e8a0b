// How the transfer objects are published to interface engines: one
// SettingsTransfer per engine that owns it, one CppInterface for the process.
#include "app/AppStartup.h"
#include "transfer/CppInterface.h"
#include "transfer/SettingsTransfer.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace
{

// Looks up a context property as an object. An unknown name gives an invalid QVariant, which
// converts to a null pointer, so callers can test for absence.
QObject* published(QQmlEngine& engine, const char* name)
{
    return engine.rootContext()->contextProperty(QLatin1String(name)).value<QObject*>();
}

} // namespace

class TestPublishing : public QObject
{
    Q_OBJECT

private slots:
    void registerSingletonTwiceKeepsOneObject();
    void aDestroyedEngineLeavesNoDanglingInstance();
    void publishObjectsForSeveralEngines();
};

// The engine owns the object through the QObject parent, and a second call for the same engine
// must neither replace it nor add another.
void TestPublishing::registerSingletonTwiceKeepsOneObject()
{
    QQmlEngine engine;
    SettingsTransfer::registerSingleton(&engine);
    SettingsTransfer* first = SettingsTransfer::s_instance;
    QVERIFY(first != nullptr);
    QCOMPARE(first->parent(), &engine);
    SettingsTransfer::registerSingleton(&engine);
    QCOMPARE(SettingsTransfer::s_instance, first);
    QCOMPARE(published(engine, "SettingsTransfer"), first);
    // Searches the engine's children, so a second object that was created but never published
    // would be counted too.
    QCOMPARE(engine.findChildren<SettingsTransfer*>().size(), 1);
}

// Deleting the engine deletes its child, and s_instance must become null with it. Otherwise the
// next registration would find a stale pointer and keep it.
void TestPublishing::aDestroyedEngineLeavesNoDanglingInstance()
{
    auto engine = std::make_unique<QQmlEngine>();
    SettingsTransfer::registerSingleton(engine.get());
    QVERIFY(SettingsTransfer::s_instance != nullptr);
    engine.reset();
    QVERIFY(SettingsTransfer::s_instance == nullptr);

    QQmlEngine next;
    SettingsTransfer::registerSingleton(&next);
    QVERIFY(SettingsTransfer::s_instance != nullptr);
    QCOMPARE(SettingsTransfer::s_instance->parent(), &next);
    // The new object can be called but has no link, so sending returns false.
    QVERIFY(!SettingsTransfer::s_instance->sendScript("abc"));
}

void TestPublishing::publishObjectsForSeveralEngines()
{
    // Outlives the first engine on purpose: the same CppInterface must turn up again in the second
    // one.
    QObject* firstInterface = nullptr;
    {
        QQmlEngine engine;
        AppStartup::publishObjects(engine);
        firstInterface = published(engine, "cppInterface");
        QVERIFY(qobject_cast<CppInterface*>(firstInterface) != nullptr);
        QCOMPARE(qobject_cast<CppInterface*>(firstInterface)->settingsTransfer(),
                 SettingsTransfer::s_instance);
        QVERIFY(published(engine, "SettingsTransfer") != nullptr);
    }
    QQmlEngine engine;
    AppStartup::publishObjects(engine);
    auto* cppInterface = qobject_cast<CppInterface*>(published(engine, "cppInterface"));
    QCOMPARE(cppInterface, firstInterface);
    // The first SettingsTransfer went with its engine, so publishing again has to point the
    // surviving CppInterface at the new one.
    QCOMPARE(cppInterface->settingsTransfer(), SettingsTransfer::s_instance);
    QCOMPARE(published(engine, "SettingsTransfer"), SettingsTransfer::s_instance);
    // No link yet: a read fails cleanly instead of reaching the first engine's object.
    QVERIFY(!cppInterface->readGlobals());
}

QTEST_MAIN(TestPublishing)
#include "tst_publishing.moc"
