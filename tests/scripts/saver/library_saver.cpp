// Saves a large library to the given file, for the library tests.
// Arguments: the file, the number of scripts, the application name whose
// test-mode data directory the model may touch (the caller cleans it), and
// optionally "once".
// By default it saves over and over until it is killed, and prints "saved"
// once the first save is complete, so the killer knows the file exists and
// how long one save takes. With "once" it saves one time and prints "saved",
// or "failed: " and the reason the model gave.
#include "scripts/ScriptListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[3]));
    QStandardPaths::setTestModeEnabled(true);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    const bool once = argc > 4 && QByteArray(argv[4]) == "once";

    ScriptListModel model;
    model.setScriptFileName(QString());
    model.clear();
    const QString body =
        QStringLiteral("print(\"line\")  # \u00e9\u00e8 \\ \"quoted\"\n").repeated(20);
    for (int i = 0; i < count; ++i)
        model.addScript(QStringLiteral("Script %1").arg(i), body);

    if (once) {
        QString reason;
        QObject::connect(&model, &ScriptListModel::saveFailed,
                         [&reason](const QString&, const QString& why) { reason = why; });
        if (model.saveToFile(path))
            std::printf("saved\n");
        else
            std::printf("failed: %s\n", qPrintable(reason));
        return 0;
    }

    for (long round = 0;; ++round) {
        model.modifyScriptText(0, QStringLiteral("round %1\n").arg(round) + body);
        QElapsedTimer timer;
        timer.start();
        if (!model.saveToFile(path))
            return 1;
        if (round == 0) {
            std::printf("saved %lld\n", static_cast<long long>(timer.elapsed()));
            std::fflush(stdout);
        }
    }
}
