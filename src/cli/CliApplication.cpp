/*
 * Takes one run of the tool from its arguments to an exit code. The arguments are parsed into
 * m_line, help and version texts end the run early, and otherwise dispatch() picks the command by
 * its name. Commands hand back a CliError, which run() alone turns into a message and an exit
 * code.
 */
#include "cli/CliApplication.h"

#include "cli/LibraryCommands.h"
#include "cli/MonitorCommand.h"
#include "cli/SimulatedUnitStore.h"
#include "cli/UnitCommands.h"
#include "cli/UnitSession.h"
#include "cli/UpdateCommand.h"

#include <QCoreApplication>

#include <cstdio>

// Defined here, like the destructor, because the header only forward-declares the types that the
// unique_ptr members own, and deleting those needs their full definitions.
CliApplication::CliApplication() = default;

CliApplication::~CliApplication()
{
    m_session.reset();
    m_simulation.reset();
}

int CliApplication::run(const QStringList& arguments)
{
    const CliError parseError = CommandLine::parse(arguments, m_line);
    m_output = std::make_unique<CliOutput>(m_line.json);
    if (parseError.failed())
        return m_output->fail(parseError);
    if (!m_line.shownText.isEmpty()) {
        std::fputs(m_line.shownText.toUtf8().constData(), stdout);
        return ExitCode::Done;
    }

    // The editor's identity, so that the remembered unit and the library are
    // the editor's; the simulated unit has the demo's, as the demo program does,
    // and never touches a real user's.
    QCoreApplication::setOrganizationName(QStringLiteral("Zekanor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zekanor.com"));
    QCoreApplication::setApplicationName(m_line.simulate ? QStringLiteral("Tessaro Editor Demo")
                                                         : QStringLiteral("Tessaro Editor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    qRegisterMetaType<std::vector<uint8_t>>("std::vector<uint8_t>");

    // Must come after the names set above: the state file's path is built from the organization
    // and application names.
    if (m_line.simulate)
        m_simulation = std::make_unique<SimulatedUnitStore>(SimulatedUnitStore::defaultStateFile());
    const CliError error = dispatch();
    // Saved whether or not the command succeeded; a failed save is only noted and leaves the exit
    // code as it is.
    if (m_simulation && !m_simulation->save())
        m_output->note(QStringLiteral("The simulated unit's state could not be saved to %1")
                           .arg(SimulatedUnitStore::defaultStateFile()));
    if (error.failed())
        return m_output->fail(error);
    return ExitCode::Done;
}

CliError CliApplication::dispatch()
{
    if (m_line.command == QLatin1String("library"))
        return LibraryCommands(m_line, *m_output).run();

    // Kept in a member, so the session still exists while run() saves the simulated unit. The
    // library commands return before it is made.
    m_session = std::make_unique<UnitSession>();
    UnitCommands unit(m_line, *m_output, *m_session);
    if (m_line.command == QLatin1String("list"))
        return unit.list();
    if (m_line.command == QLatin1String("read"))
        return unit.read();
    if (m_line.command == QLatin1String("send"))
        return unit.send();
    if (m_line.command == QLatin1String("settings"))
        return unit.settings();
    if (m_line.command == QLatin1String("monitor"))
        return MonitorCommand(m_line, *m_output, *m_session, m_simulation.get()).run();
    if (m_line.command == QLatin1String("update"))
        return UpdateCommand(m_line, *m_output, *m_session).run();
    // CommandLine::parse() refuses names outside its table, so this is reached only by a table
    // entry that has no branch here.
    return {ExitCode::BadInput, QStringLiteral("Unknown command '%1'").arg(m_line.command)};
}
