#pragma once

#include <QString>

class QObject;

// Finds the objects of a Qt Quick interface by name, for the programs that
// drive the real window (the interface tests, the screenshot tool).
namespace ObjectTree {

// The first object under `root` (itself included) whose objectName is
// `name`, through both the object tree and the visual tree: popups keep
// their content in the latter. Null when there is none.
QObject* find(QObject* root, const QString& name);

} // namespace ObjectTree
