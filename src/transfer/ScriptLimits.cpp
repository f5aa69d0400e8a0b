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
        if (c.unicode() > 0xFF) {
            if (result.index < 0) {
                result.index = int(i);
                result.line = line;
                result.column = column;
                result.codePoint = c.unicode();
                if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                    result.codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            }
            // A character outside the basic plane is two code units, sent as "??".
            ++result.count;
        }
        if (c == QLatin1Char('\n')) {
            ++line;
            column = 1;
        } else if (!c.isLowSurrogate()) {
            ++column;
        }
    }
    return result;
}
