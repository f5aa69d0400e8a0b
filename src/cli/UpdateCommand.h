#pragma once

#include "cli/CliError.h"
#include "cli/CliOutput.h"
#include "cli/CommandLine.h"
#include "cli/UnitSession.h"

#include <QObject>
#include <QString>

// update: brings the unit's firmware up to a package, as the update dialog
// does, with a progress bar on a terminal and plain lines otherwise.
class UpdateCommand : public QObject
{
    Q_OBJECT

public:
    UpdateCommand(const CommandLine& line, const CliOutput& output, UnitSession& session)
        : m_line(line), m_output(output), m_session(session)
    {
    }

    CliError run();

private:
    CliError loadPackage(bool& needed);
    CliError confirm() const;
    CliError runUpdate();
    CliError reconnect(int deviceRef, const QString& before);
    void showProgress(float progress);
    void showStatus(const QString& status);

    const CommandLine& m_line;
    const CliOutput& m_output;
    UnitSession& m_session;
    QString m_loadError;
    int m_shownPercent = -1;
    QString m_status;
};
