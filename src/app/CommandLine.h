#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's own command-line options, --help and --version; every other
// option is left to Qt (-platform, -style and the like).
class CommandLine {
public:
    CommandLine(QString applicationName, QString description);

    // Answers --help or --version on standard output, before any application
    // object exists, so that both work without a display. Returns the exit
    // code when the run ends here, nothing when the program is to start.
    std::optional<int> answerInformation(const QStringList& arguments) const;

    // After Qt has taken its own options out of the arguments: an option
    // left over is one the program does not know. Says so on the error
    // stream and returns the exit code; nothing when all is well.
    std::optional<int> rejectUnknown(const QStringList& arguments) const;

    QString helpText(const QString& program) const;
    QString versionText() const;

    static QStringList fromArgv(int argc, char** argv);

private:
    QString m_applicationName;
    QString m_description;
};
