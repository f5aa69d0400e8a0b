#pragma once

#include <QString>

// What a script may be to go to the unit: the editor's length limit and the
// Latin-1 form it travels in, where a character beyond Latin-1 becomes "?".
class ScriptLimits
{
public:
    // The longest script the editor lets through, in bytes sent.
    static constexpr int MAX_LENGTH = 6900;

    // Where the first character that cannot be sent as itself stands.
    struct Unsendable {
        int index = -1; // in UTF-16 code units; -1 when every character can be sent
        int line = 0;   // from 1
        int column = 0; // from 1, in characters
        uint codePoint = 0;
        int count = 0; // how many characters in all would go out as "?"
        int size = 0;  // the first one's length in UTF-16 code units
    };

    // The bytes the unit receives for `text`: one per UTF-16 code unit.
    static int sentLength(const QString& text);
    static Unsendable firstUnsendable(const QString& text);
};
