// The script editor of the real main window showing a 7 KB and a 1 MB script
// and taking keystrokes at the start and at the end of the 1 MB one, each beside a plain TextArea in a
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

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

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

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor time of the last untilFrameShowing: on a busy machine the
// time to the frame grows with the others' load, this much less.
double lastCpuMs = 0;

// When a text area's text last changed, on a frame watch's clock.
class ChangeMark : public QObject
{
    Q_OBJECT

public:
    ChangeMark(QQuickItem* area, FrameWatch& frames) : m_frames(frames)
    {
        connect(area, SIGNAL(textChanged()), this, SLOT(mark()));
    }
    qint64 at = -1;

private slots:
    void mark() { at = m_frames.now(); }

private:
    FrameWatch& m_frames;
};

// Milliseconds from the start of `act` to the first frame drawn after the
// text of `area` changed. A key sent by QTest may have its frame drawn before
// the call returns; that frame counts.
double untilFrameShowing(FrameWatch& frames, QQuickItem* area, const std::function<void()>& act)
{
    ChangeMark changed(area, frames);
    const double cpuStart = processCpuMs();
    const qint64 start = frames.now();
    act();
    MainWindowRig::waitFor(
        [&] { return changed.at >= 0 && frames.firstFrameAfter(changed.at) >= 0; }, 600000);
    lastCpuMs = processCpuMs() - cpuStart;
    return (frames.firstFrameAfter(changed.at) - start) / 1e6;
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

// Until the next frame, and the processor time that took.
struct Timing {
    double ms;
    double cpuMs;
};

struct Figures {
    Timing showSmall;
    Timing showLarge;
    double largeMb;
    Timing keyAtStart;
    Timing keyAtEnd;
};

// The medians of `runs` timings, each followed by a short pause.
Timing median(int runs, const std::function<double(int)>& timing)
{
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        ms.push_back(timing(i));
        cpu.push_back(lastCpuMs);
        MainWindowRig::waitFor([] { return false; }, 30);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms[ms.size() / 2], cpu[cpu.size() / 2]};
}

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
    const int runs = 9;
    Figures f{};
    // Two different scripts of 7 KB, shown in turn.
    const QString small[2] = {script(7 * 1024), script(7 * 1024 + 40).mid(40)};
    const QString large = script(1024 * 1024);
    f.showSmall = median(runs, [&](int i) {
        return untilFrameShowing(frames, editor, [&] { show(small[i % 2]); });
    });
    const double before = ProcessMemory::residentMb();
    f.showLarge.ms = untilFrameShowing(frames, editor, [&] { show(large); });
    f.showLarge.cpuMs = lastCpuMs;
    f.largeMb = ProcessMemory::residentMb() - before;
    window->requestActivate();
    editor->forceActiveFocus();
    MainWindowRig::waitFor([] { return false; }, 300);
    const auto key = [&](int) {
        return untilFrameShowing(frames, editor, [&] { QTest::keyClick(window, Qt::Key_A); });
    };
    f.keyAtStart = median(runs, key);
    editor->setProperty("cursorPosition", editor->property("length"));
    MainWindowRig::waitFor([] { return false; }, 300);
    f.keyAtEnd = median(runs, key);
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
    std::printf("Editor, until the next frame      editor      plain TextArea   ratio"
                "   (processor time: editor, plain, ratio)\n");
    const auto row = [](const char* what, const Timing& e, const Timing& p) {
        std::printf("  %-27s %9.1f ms  %9.1f ms   %7.2f   (%7.1f ms %7.1f ms %6.2f)\n", what, e.ms,
                    p.ms, e.ms / p.ms, e.cpuMs, p.cpuMs, e.cpuMs / p.cpuMs);
    };
    row("show a 7 KB script", editor.showSmall, reference.showSmall);
    row("show a 1 MB script", editor.showLarge, reference.showLarge);
    std::printf("  memory for the 1 MB script  %9.1f MB  %9.1f MB   %7.2f\n", editor.largeMb,
                reference.largeMb, editor.largeMb / qMax(0.1, reference.largeMb));
    row("one key, start of 1 MB", editor.keyAtStart, reference.keyAtStart);
    row("one key, end of 1 MB", editor.keyAtEnd, reference.keyAtEnd);
    std::printf("(7 KB shows and keys: medians of 9)\n");
    return 0;
}

#include "bench_editor.moc"
