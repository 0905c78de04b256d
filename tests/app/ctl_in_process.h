// korvant-ctl's command line run in this process, on the simulated back end.
#pragma once

#include <sstream>
#include <string>

#include "ctl/commands.h"
#include "ctl/options.h"
#include "test_helpers.h"

struct CtlResult {
    int code;
    std::string out;
    std::string err;
};

// Runs a command line (words split at white space) as korvant-ctl would.
inline CtlResult RunCtlLine(const std::string& line) {
    const ctl::ParseResult parsed = ctl::ParseArguments(testhelp::wordsOf(line));
    if (parsed.exitCode >= 0) return {parsed.exitCode, {}, parsed.text};
    std::ostringstream out, err;
    const int code = ctl::Run(parsed.options, out, err);
    return {code, out.str(), err.str()};
}
