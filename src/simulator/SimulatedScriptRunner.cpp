/*
 * Turns a script's text into the output of its print calls without evaluating anything. run goes
 * through the script line by line, parsePrint classifies each trimmed line, and readLiteral
 * consumes one quoted string at a time, moving the caller's position forward. No state survives a
 * call, and a malformed print line throws away the output gathered before it.
 */
#include "simulator/SimulatedScriptRunner.h"

#include <sstream>

namespace
{

std::string trimmed(const std::string& text)
{
    // The carriage return counts as blank because getline removes just the line feed, so a script
    // with CRLF line ends parses like one without.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

// Like the real runtime, a script that does not compile prints nothing but the error.
std::vector<std::string> SimulatedScriptRunner::run(const std::string& script)
{
    std::vector<std::string> output;
    std::istringstream lines(script);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank lines count too, so the number in an error report is the line's place in the
        // script, starting at 1.
        ++number;
        std::string printed;
        switch (parsePrint(trimmed(line), printed)) {
        case LineKind::Print:
            output.push_back(printed + "\n");
            break;
        case LineKind::Malformed:
            return {"SyntaxError: invalid syntax (line " + std::to_string(number) + ")\n"};
        case LineKind::Other:
            break;
        }
    }
    return output;
}

bool SimulatedScriptRunner::readLiteral(const std::string& text, size_t& at, std::string& literal)
{
    const char quote = text[at];
    literal.clear();
    for (++at; at < text.size() && text[at] != quote; ++at) {
        if (text[at] != '\\' || at + 1 >= text.size()) {
            literal += text[at];
            continue;
        }
        const char escaped = text[++at];
        // n and t are translated; another escaped character stands for itself, so an escaped quote
        // joins the literal instead of ending it.
        literal += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
    if (at >= text.size())
        return false;
    ++at;
    return true;
}

// Only string literals are understood; a line that prints anything else, such
// as print(x), prints nothing, since the simulation evaluates no expressions.
SimulatedScriptRunner::LineKind SimulatedScriptRunner::parsePrint(const std::string& line,
                                                                  std::string& output)
{
    static const std::string prefix = "print(";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return LineKind::Other;
    const std::string rest = line.substr(prefix.size());
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        at = rest.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            return LineKind::Malformed;
        if (rest[at] == ')' && !parts.empty()) // a trailing comma
            break;
        // print() with no arguments also lands here and counts as Other, since its closing
        // parenthesis is found.
        if (rest[at] != '"' && rest[at] != '\'')
            return rest.find(')', at) == std::string::npos ? LineKind::Malformed : LineKind::Other;
        std::string literal;
        if (!readLiteral(rest, at, literal))
            return LineKind::Malformed;
        parts.push_back(literal);
        at = rest.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            return LineKind::Malformed;
        if (rest[at] == ')')
            break;
        // "a" + x) is Other, but "a" + x with no parenthesis after it is Malformed.
        if (rest[at] != ',') // an expression: nothing to print without evaluating it
            return rest.find(')', at) == std::string::npos ? LineKind::Malformed : LineKind::Other;
        ++at;
    }
    const std::string after = trimmed(rest.substr(at + 1));
    if (!after.empty() && after[0] != '#')
        return LineKind::Malformed;
    // print("a", 'b') gives a b here; run adds the line feed.
    output.clear();
    for (size_t i = 0; i < parts.size(); ++i)
        output += (i > 0 ? " " : "") + parts[i];
    return LineKind::Print;
}
