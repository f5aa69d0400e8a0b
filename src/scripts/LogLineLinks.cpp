/*
 * Finds line references in the log with one shared pattern, used both to underline them and to
 * resolve a position. Sharing it keeps what looks like a link and what lineAt() answers the same.
 */
#include "scripts/LogLineLinks.h"

#include <QColor>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>

namespace {

// As the unit's tracebacks name a line: `File "<stdin>", line 125, in <module>`.
const QRegularExpression& lineReference()
{
    // Six digits at most keep the number within an int; the closing word boundary rejects a longer
    // number instead of cutting it short.
    static const QRegularExpression pattern(QStringLiteral("\\bline (\\d{1,6})\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

LogLineLinks::LogLineLinks(QObject* parent) : QSyntaxHighlighter(parent) {}

void LogLineLinks::setQuickDocument(QQuickTextDocument* document)
{
    if (m_quickDocument == document)
        return;
    m_quickDocument = document;
    // A null document detaches the highlighter, after which lineAt() returns -1.
    setDocument(document ? document->textDocument() : nullptr);
    emit quickDocumentChanged();
}

int LogLineLinks::lineAt(int position) const
{
    const QTextDocument* doc = document();
    if (!doc || position < 0)
        return -1;
    const QTextBlock block = doc->findBlock(position);
    if (!block.isValid())
        return -1;
    // Match offsets count from the start of the block, not of the document.
    const int column = position - block.position();
    auto matches = lineReference().globalMatch(block.text());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (column >= match.capturedStart() && column < match.capturedEnd())
            return match.captured(1).toInt();
    }
    return -1;
}

void LogLineLinks::highlightBlock(const QString& text)
{
    QTextCharFormat format;
    format.setForeground(QColor(0x8A, 0xB4, 0xF8));
    format.setFontUnderline(true);
    auto matches = lineReference().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
    }
}
