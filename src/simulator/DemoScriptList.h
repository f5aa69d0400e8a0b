#pragma once

#include <QByteArray>

// The example scripts that the demo's local server publishes in place of the
// maker's site, as library JSON text. Each begins with the comment block the
// download window shows as its notes.
class DemoScriptList
{
public:
    static QByteArray json();
};
