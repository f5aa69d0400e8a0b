#pragma once

#include "simulator/SimulatedSetup.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class FrameWatch;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// The real main window over a simulated bus, for benchmarks: `pairs` port
// pairs, one unit on the first, settings and library in a folder of this run
// only (removed afterwards). Construct after the QGuiApplication, and before
// anything asks for a standard path.
class MainWindowRig
{
public:
    explicit MainWindowRig(int pairs);
    ~MainWindowRig();

    // Where the window's script library lives; a library written there
    // before load() is the one the window opens with.
    QString libraryPath() const;

    // Loads the window; milliseconds from the start of loading to its first
    // frame on screen.
    double load();
    QQuickWindow* window() const { return m_window; }
    FrameWatch& frames() { return *m_frames; }
    SimulatedUnit& unit() { return *m_unit; }
    VirtualMidiBus& bus() { return m_setup->bus(); }
    QQuickItem* item(const QString& objectName) const;
    QObject* object(const QString& objectName) const;

    // Runs the event loop until `done` holds; false after `timeoutMs`.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs);

private:
    QTemporaryDir m_home;
    std::unique_ptr<SimulatedSetup> m_setup;
    std::shared_ptr<SimulatedUnit> m_unit;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    std::unique_ptr<FrameWatch> m_frames;
};
