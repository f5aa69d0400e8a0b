#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// What one run of the command-line tool left: its exit code and both streams.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    // All of it, for a failed check's message.
    QByteArray report() const { return "exit " + QByteArray::number(exitCode) + "\n" + out + err; }
    // The tool's own failure lines on standard error.
    QStringList failures() const
    {
        QStringList lines;
        for (const QByteArray& line : err.split('\n'))
            if (line.startsWith("tessaro: "))
                lines << QString::fromUtf8(line);
        return lines;
    }
};
