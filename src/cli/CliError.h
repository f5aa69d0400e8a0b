#pragma once

#include <QString>

// The tool's exit codes, and a failure worth one line to the user.
namespace ExitCode {
constexpr int Done = 0;
constexpr int ExchangeFailed = 1; // the unit did not answer, or refused
constexpr int BadInput = 2;       // bad usage or bad input; nothing was sent or written
constexpr int NoUnit = 3;
constexpr int LibraryInUse = 4; // a running editor holds the library
} // namespace ExitCode

struct CliError {
    int code = ExitCode::Done;
    QString message;

    bool failed() const { return code != ExitCode::Done; }
    static CliError none() { return {}; }
};
