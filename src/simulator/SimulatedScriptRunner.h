#pragma once

#include <string>
#include <vector>

// What the simulated unit's script runtime prints for a script: for each
// print(...) line of string literals, the literals joined by spaces and ended by
// a line feed, as print does; or one error report when such a line is malformed.
class SimulatedScriptRunner
{
public:
    static std::vector<std::string> run(const std::string& script);

private:
    enum class LineKind { Other, Print, Malformed };
    static LineKind parsePrint(const std::string& line, std::string& output);
    // Reads the string literal at `at`, escapes resolved; false when it is not closed.
    static bool readLiteral(const std::string& text, size_t& at, std::string& literal);
};
