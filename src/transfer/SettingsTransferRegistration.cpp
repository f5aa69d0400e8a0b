// Publishing on the interface engine is kept apart from the transfers, so
// that the display-free engine library, and the command-line tool, link no QML.
#include "transfer/SettingsTransfer.h"

#include <QQmlContext>
#include <QQmlEngine>

void SettingsTransfer::registerSingleton(QQmlEngine* engine)
{
    if (s_instance == nullptr) {
        s_instance = new SettingsTransfer(engine);
        // The engine owns it; a later engine must get a new one, not a freed pointer.
        QObject::connect(s_instance, &QObject::destroyed, s_instance,
                         [] { s_instance = nullptr; });
    }
    engine->rootContext()->setContextProperty(QStringLiteral("SettingsTransfer"), s_instance);
}
