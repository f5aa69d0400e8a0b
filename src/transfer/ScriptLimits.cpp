/*
 * Measures script text and finds characters above 0xFF, the end of Latin-1.
 */
#include "transfer/ScriptLimits.h"

int ScriptLimits::sentLength(const QString& text)
{
    return int(text.size());
}

ScriptLimits::Unsendable ScriptLimits::firstUnsendable(const QString& text)
{
    Unsendable result;
    int line = 1;
    int column = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            column = 1;
            continue;
        }
        // A pair's high half has already been counted and moved the column.
        if (c.isLowSurrogate())
            continue;
        if (c.unicode() > 0xFF) {
            if (result.index < 0) {
                const bool pair =
                    c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                result.index = int(i);
                result.line = line;
                result.column = column;
                result.size = pair ? 2 : 1;
                result.codePoint = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
            }
            ++result.count;
        }
        ++column;
    }
    return result;
}
