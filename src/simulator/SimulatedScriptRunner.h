#pragma once

#include <string>
#include <vector>

// What the simulated unit's script runtime prints for a script: the literal of
// each print("...") line, or one error report when such a line is malformed.
class SimulatedScriptRunner
{
public:
    static std::vector<std::string> run(const std::string& script);

private:
    enum class LineKind { Other, Print, Malformed };
    static LineKind parsePrint(const std::string& line, std::string& literal);
};
