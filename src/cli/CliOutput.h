#pragma once

#include "cli/CliError.h"

#include <QJsonObject>
#include <QString>

// Results to standard output (text, or one JSON document with --json);
// progress, notes and failures to standard error.
class CliOutput
{
public:
    explicit CliOutput(bool json) : m_json(json) {}

    bool json() const { return m_json; }

    // A line of the result; dropped with --json, where the document says it all.
    void line(const QString& text) const;
    // Result text as it is (a script, say); dropped with --json.
    void raw(const QByteArray& bytes) const;
    // The JSON document of a successful run; ignored without --json.
    void document(const QJsonObject& result) const;
    // Progress and remarks, for a person watching.
    void note(const QString& text) const;
    // A failure: one line on standard error and, with --json, its document.
    int fail(const CliError& error) const;

    static bool errorIsTerminal();

private:
    bool m_json;
};
