#include "simulator/SimulatedScriptRunner.h"

#include <sstream>

namespace
{

std::string trimmed(const std::string& text)
{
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
        ++number;
        std::string literal;
        switch (parsePrint(trimmed(line), literal)) {
        case LineKind::Print:
            output.push_back(literal);
            break;
        case LineKind::Malformed:
            return {"SyntaxError: invalid syntax (line " + std::to_string(number) + ")"};
        case LineKind::Other:
            break;
        }
    }
    return output;
}

// Only a single string literal is understood; print(x) and the like print
// nothing, since the simulation evaluates no expressions.
SimulatedScriptRunner::LineKind SimulatedScriptRunner::parsePrint(const std::string& line,
                                                                  std::string& literal)
{
    static const std::string prefix = "print(";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return LineKind::Other;
    const std::string rest = trimmed(line.substr(prefix.size()));
    if (rest.empty())
        return LineKind::Malformed;
    const char quote = rest[0];
    if (quote != '"' && quote != '\'')
        return rest.back() == ')' ? LineKind::Other : LineKind::Malformed;
    std::string text;
    size_t i = 1;
    for (; i < rest.size() && rest[i] != quote; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size())
            ++i;
        text += rest[i];
    }
    if (i >= rest.size())
        return LineKind::Malformed;
    const std::string tail = trimmed(rest.substr(i + 1));
    if (tail.empty() || tail[0] != ')')
        return LineKind::Malformed;
    const std::string after = trimmed(tail.substr(1));
    if (!after.empty() && after[0] != '#')
        return LineKind::Malformed;
    literal = text;
    return LineKind::Print;
}
