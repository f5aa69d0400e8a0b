// The script library file and the downloaded script list: any bytes load
// without harm, and a library that loads writes out and reads back the same.
#include "BytesReply.h"

#include "scripts/ScriptListModel.h"

#include <QCoreApplication>

#include <cstdlib>

namespace
{

// Made once: each model opens a network manager, which costs more than a run.
ScriptListModel* g_library = nullptr;
ScriptListModel* g_again = nullptr;

void checkRoundTrip(const ScriptListModel& library)
{
    QList<ScriptListModel::Script> scripts;
    for (int row = 0; row < library.rowCount(); ++row)
        scripts.append({library.scriptNameAt(row), library.scriptTextAt(row)});
    ScriptListModel& again = *g_again;
    if (!again.loadFromData(ScriptListModel::toJson(scripts)) ||
        again.rowCount() != library.rowCount())
        std::abort();
    for (int row = 0; row < library.rowCount(); ++row)
        if (again.scriptNameAt(row) != scripts[row].name ||
            again.scriptTextAt(row) != scripts[row].text)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    g_library = new ScriptListModel(&app);
    g_again = new ScriptListModel(&app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    ScriptListModel& library = *g_library;
    library.clear();
    if (data[0] & 1) {
        // The download's own path: the reply handler of the model.
        auto* reply = new BytesReply(bytes);
        QMetaObject::invokeMethod(&library, "onNetworkReply", Qt::DirectConnection,
                                  Q_ARG(QNetworkReply*, reply));
        // The handler lets it go with deleteLater(), which needs an event loop.
        delete reply;
    } else if (!library.loadFromData(bytes)) {
        return 0;
    }
    checkRoundTrip(library);
    return 0;
}
