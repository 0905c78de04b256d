// The command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLine {
    std::vector<std::string> ports; // --port DEVICE, in the order given
    bool demo = false;
    std::string script;
    std::string settings;          // --settings FILE: remembered settings kept there
    std::string style = "system";  // --style NAME
    std::string record;            // --record FILE: the serial line from start-up on
    std::string replay;            // --replay FILE: a recording as the sensor on port 1
    std::string journal;           // --journal FILE: the event journal appended there
    bool run = false;              // --run: the run loop once the connect sequence succeeded
    std::string log;               // --log FILE: the measurement log from then on
    std::string publish;           // --publish CONFIG: the sensor to an MQTT broker
    bool rotateDaily = false;      // --log-rotate daily
    std::uint64_t rotateBytes = 0; // --log-rotate SIZE; 0: no rotation by size
    std::uint64_t logMinFree = 100ull * 1024 * 1024; // --log-min-free SIZE
    std::vector<std::string> toolkit; // Qt's own options (-style, -platform, ...), as given
    bool operatorMode = false;        // --operator
    bool setEngineerPassword = false; // --set-engineer-password
    bool help = false;
    bool version = false;
    std::string error; // set when the command line is wrong
};

CommandLine ParseCommandLine(int argc, const char* const* argv);
// "100M", "64K", "2G" (powers of 1024) or plain bytes; false for anything else or zero.
bool ParseByteSize(const std::string& text, std::uint64_t* bytes);
// The arguments for the toolkit: all but --style and its name, which the toolkit would take
// for a style of its own. Ends with a null pointer after the last one.
std::vector<char*> ArgumentsForToolkit(int argc, char** argv);
std::string UsageText();
std::string VersionText();
