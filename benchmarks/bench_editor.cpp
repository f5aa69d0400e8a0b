// The script editor of the real main window showing a 7 KB and a 1 MB script
// and taking one keystroke in the 1 MB one, each beside a plain TextArea in a
// window of its own doing the same in the same run: milliseconds until the
// next frame, and the growth of resident memory. Also the window's start with
// a 1 MB script selected in its library, beside its start with the built-in
// library: until the first frame, and until the start-up scan has run.

#include "FrameWatch.h"
#include "MainWindowRig.h"
#include "ProcessMemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace
{

QString script(int bytes)
{
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("# step %1\nsend(cc(1, %2))\n").arg(i).arg(i % 128);
    text.truncate(bytes);
    return text;
}

// Milliseconds from the start of `act` to the first frame after it.
double untilNextFrame(FrameWatch& frames, const std::function<void()>& act)
{
    const qint64 start = frames.now();
    act();
    const qint64 done = frames.now();
    MainWindowRig::waitFor([&] { return frames.firstFrameAfter(done) >= 0; }, 600000);
    return (frames.firstFrameAfter(done) - start) / 1e6;
}

struct Start {
    double firstFrameMs;
    double scannedMs;
};

// The window's start with `library` (empty: the built-in one) in its folder.
Start start(const QString& firstScript)
{
    MainWindowRig rig(1);
    if (!firstScript.isEmpty()) {
        const QJsonArray scripts{QJsonObject{{"name", "Large"}, {"text", firstScript}},
                                 QJsonObject{{"name", "Small"}, {"text", script(7 * 1024)}}};
        QFile file(rig.libraryPath());
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QJsonDocument(QJsonObject{{"scripts", scripts}}).toJson()) < 0)
            qFatal("could not write the library");
    }
    QElapsedTimer timer;
    timer.start();
    Start s{};
    s.firstFrameMs = rig.load();
    MainWindowRig::waitFor(
        [&] { return rig.window()->property("startupScanDone").toBool(); }, 900000);
    s.scannedMs = timer.nsecsElapsed() / 1e6;
    return s;
}

struct Figures {
    double showSmallMs;
    double showLargeMs;
    double largeMb;
    double keyMs;
};

// A plain TextArea with the editor's font, in a window of the same size.
struct PlainEditor {
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QQuickItem* area = nullptr;
    std::unique_ptr<FrameWatch> frames;

    PlainEditor()
    {
        engine.loadData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                        "ApplicationWindow { width: 1024; height: 768; visible: true\n"
                        "ScrollView { anchors.fill: parent\n"
                        "TextArea { objectName: \"plain\"; font.family: \"Courier New\";"
                        " font.bold: true; font.pointSize: 11 } } }");
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window)
            qFatal("the plain window did not load");
        area = window->findChild<QQuickItem*>(QStringLiteral("plain"));
        frames = std::make_unique<FrameWatch>(window);
        MainWindowRig::waitFor([&] { return frames->frames() > 0; }, 60000);
    }
};

Figures measure(QQuickWindow* window, FrameWatch& frames, QQuickItem* editor,
                const std::function<void(const QString&)>& show)
{
    Figures f{};
    const QString small = script(7 * 1024);
    const QString large = script(1024 * 1024);
    f.showSmallMs = untilNextFrame(frames, [&] { show(small); });
    const double before = ProcessMemory::residentMb();
    f.showLargeMs = untilNextFrame(frames, [&] { show(large); });
    f.largeMb = ProcessMemory::residentMb() - before;
    window->requestActivate();
    editor->forceActiveFocus();
    MainWindowRig::waitFor([] { return false; }, 300);
    f.keyMs = untilNextFrame(frames, [&] { QTest::keyClick(window, Qt::Key_A); });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const Start builtIn = start(QString());
    const Start large = start(script(1024 * 1024));

    MainWindowRig rig(1);
    rig.load();
    MainWindowRig::waitFor(
        [&] { return rig.window()->property("startupScanDone").toBool(); }, 10000);
    QQuickItem* scriptEditor = rig.item(QStringLiteral("scriptEditor"));
    QQuickItem* area = rig.item(QStringLiteral("scriptTextArea"));
    QObject* dialog = rig.object(QStringLiteral("messageDialog"));
    const Figures editor = measure(rig.window(), rig.frames(), area, [&](const QString& text) {
        QMetaObject::invokeMethod(scriptEditor, "showText", Q_ARG(QVariant, text));
        // A long script raises the length warning; it would take the keys.
        if (dialog)
            QMetaObject::invokeMethod(dialog, "close");
    });
    rig.window()->hide();

    PlainEditor plain;
    const Figures reference = measure(plain.window, *plain.frames, plain.area,
                                      [&](const QString& text) {
                                          plain.area->setProperty("text", text);
                                      });

    std::printf("Start-up, 1 MB script selected  large       built-in library  ratio\n");
    std::printf("  until the first frame       %9.1f ms  %9.1f ms   %7.2f\n", large.firstFrameMs,
                builtIn.firstFrameMs, large.firstFrameMs / builtIn.firstFrameMs);
    std::printf("  until the start-up scan ran %9.1f ms  %9.1f ms   %7.2f\n", large.scannedMs,
                builtIn.scannedMs, large.scannedMs / builtIn.scannedMs);
    std::printf("Editor, until the next frame      editor      plain TextArea   ratio\n");
    std::printf("  show a 7 KB script          %9.1f ms  %9.1f ms   %7.2f\n", editor.showSmallMs,
                reference.showSmallMs, editor.showSmallMs / reference.showSmallMs);
    std::printf("  show a 1 MB script          %9.1f ms  %9.1f ms   %7.2f\n", editor.showLargeMs,
                reference.showLargeMs, editor.showLargeMs / reference.showLargeMs);
    std::printf("  memory for the 1 MB script  %9.1f MB  %9.1f MB   %7.2f\n", editor.largeMb,
                reference.largeMb, editor.largeMb / qMax(0.1, reference.largeMb));
    std::printf("  one key in the 1 MB script  %9.1f ms  %9.1f ms   %7.2f\n", editor.keyMs,
                reference.keyMs, editor.keyMs / reference.keyMs);
    return 0;
}
