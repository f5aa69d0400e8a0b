#include "scripts/TSRSyntaxHighlighter.h"

#include "scripts/ScriptTextEdit.h"

#include <QColor>
#include <QRegularExpression>
#include <QTextCharFormat>

#include <algorithm>

TSRSyntaxHighlighter::TSRSyntaxHighlighter(QObject* parent) : QSyntaxHighlighter(parent) {}

TSRSyntaxHighlighter::~TSRSyntaxHighlighter() = default;

void TSRSyntaxHighlighter::setDocumentFromQML(QObject* doc)
{
    QTextDocument* text = ScriptTextEdit::documentOf(doc);
    if (doc == m_textDocument && document() == text)
        return;
    m_textDocument = doc;
    setDocument(text);
    emit textDocumentChanged();
}

void TSRSyntaxHighlighter::highlightBlock(const QString& text)
{
    // Only whole comment lines: the first non-blank character is '#'. A '#' after
    // code may sit inside a string, so trailing comments are left alone.
    static const QRegularExpression commentLine(QStringLiteral("^\\s*#.*$"));
    static const QTextCharFormat format = [] {
        QTextCharFormat f;
        f.setForeground(QColor(255, 255, 128));
        return f;
    }();

    // Most lines are code: they are told apart without running the expression.
    const auto firstNonBlank = std::find_if_not(text.cbegin(), text.cend(),
                                                [](QChar c) { return c.isSpace(); });
    if (firstNonBlank == text.cend() || *firstNonBlank != QLatin1Char('#'))
        return;
    auto matches = commentLine.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
    }
}
