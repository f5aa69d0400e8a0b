// Sorting a library of 10 000 scripts by name, beside the exchange sort the
// library used before, run on the same names in the same run.

#include "scripts/ScriptListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>
#include <utility>

namespace
{

constexpr int SCRIPTS = 10000;

QList<std::pair<QString, QString>> library()
{
    QRandomGenerator random(42);
    QList<std::pair<QString, QString>> scripts;
    for (int i = 0; i < SCRIPTS; ++i) {
        // Mixed case and some equal names, as a grown library has.
        QString name = QStringLiteral("%1 Script %2")
                           .arg(random.bounded(2) ? QStringLiteral("Arp") : QStringLiteral("arp"))
                           .arg(random.bounded(SCRIPTS / 2));
        scripts.append({name, QStringLiteral("print(\"%1\")\n").arg(i)});
    }
    return scripts;
}

// The exchange sort the library used before, on the same entries.
double exchangeSortMs(QList<std::pair<QString, QString>> scripts)
{
    QElapsedTimer timer;
    timer.start();
    const int count = int(scripts.size());
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (scripts.at(i).first.compare(scripts.at(j).first, Qt::CaseInsensitive) > 0)
                scripts.swapItemsAt(i, j);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("bench_sort"));
    const auto scripts = library();

    ScriptListModel model;
    model.setScriptFileName(QString());
    model.clear();
    for (const auto& script : scripts)
        model.addScript(script.first, script.second);
    QElapsedTimer timer;
    timer.start();
    model.sortScripts();
    const double sortMs = timer.nsecsElapsed() / 1e6;

    const double before = exchangeSortMs(scripts);
    std::printf("Sorting %d scripts: %8.2f ms   exchange sort %9.1f ms   ratio %8.5f\n", SCRIPTS,
                sortMs, before, sortMs / before);
    return 0;
}
