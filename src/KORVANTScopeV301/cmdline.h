// The command line.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    std::vector<std::string> ports; // --port DEVICE, in the order given
    bool demo = false;
    std::string script;
    std::string settings;         // --settings FILE: remembered settings kept there
    std::string style = "system"; // --style NAME
    std::string record;           // --record FILE: the serial line from start-up on
    std::string replay;           // --replay FILE: a recording as the sensor on port 1
    bool help = false;
    bool version = false;
    std::string error; // set when the command line is wrong
};

CommandLine ParseCommandLine(int argc, const char* const* argv);
// The arguments for the toolkit: all but --style and its name, which the toolkit would take
// for a style of its own. Ends with a null pointer after the last one.
std::vector<char*> ArgumentsForToolkit(int argc, char** argv);
std::string UsageText();
// VersionText()
#include "common/version.h"
