/*
 * Splits the tool's output over the two standard streams. Depending on the JSON flag, either
 * line() and raw() or document() write to standard output and the others do nothing, so callers
 * can call them all without testing the mode.
 */
#include "cli/CliOutput.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace
{

void write(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // A piped stdout is fully buffered; without the flush, monitor's lines would reach the reader
    // late.
    std::fflush(stream);
}

} // namespace

void CliOutput::line(const QString& text) const
{
    if (!m_json)
        write(stdout, (text + QLatin1Char('\n')).toUtf8());
}

void CliOutput::raw(const QByteArray& bytes) const
{
    if (!m_json)
        write(stdout, bytes);
}

void CliOutput::document(const QJsonObject& result) const
{
    if (m_json)
        write(stdout, QJsonDocument(result).toJson(QJsonDocument::Indented));
}

void CliOutput::note(const QString& text) const
{
    write(stderr, (text + QLatin1Char('\n')).toUtf8());
}

int CliOutput::fail(const CliError& error) const
{
    QString message = error.message;
    // Keeps a multi-line message to one line of standard error.
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    write(stderr, (QStringLiteral("tessaro: ") + message + QLatin1Char('\n')).toUtf8());
    if (m_json) {
        const QJsonObject detail{{"code", error.code}, {"message", message}};
        write(stdout, QJsonDocument(QJsonObject{{"error", detail}}).toJson(QJsonDocument::Indented));
    }
    return error.code;
}

bool CliOutput::errorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}
