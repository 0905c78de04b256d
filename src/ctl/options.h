// The command line of korvant-ctl: subcommands, their options, the help texts.
#pragma once

#include <string>
#include <vector>

namespace ctl {

enum ExitCode {
    EXIT_OK = 0,
    EXIT_DIFFERS = 1,   // diff found differences, or a read-back differs from what was sent
    EXIT_USAGE = 2,     // bad usage, or a file that cannot be read or written
    EXIT_NO_ANSWER = 3, // the sensor did not answer (or the line failed on the way)
    EXIT_NO_PORT = 4,   // the port cannot be opened
};

struct Options {
    std::string command; // ports, info, get, send, diff, watch, video, teach, reset-minmax
    std::string port;    // --port DEVICE (the first, where several are given)
    std::vector<std::string> ports; // every --port DEVICE in order (watch takes several)
    bool demo = false;              // --demo: the built-in simulated sensor instead of a port
    int storage = 0;                // --from / --to: RAM or EEPROM (state.h)
    std::string output;             // get -o FILE
    std::string file;               // the parameter file of send
    std::vector<std::string> only;  // send --only NAME,...: field names, checked
    bool dryRun = false;
    std::string a, b; // the two sides of diff: "ram", "eeprom" or a file
    bool json = false;
    bool csv = false;
    long count = 0;     // watch --count; 0: no limit
    double seconds = 0; // watch --seconds; 0: no limit
};

struct ParseResult {
    Options options;
    // -1: run the options. Otherwise end at once with this code, printing `text` (help and
    // version on standard output, a usage error on standard error).
    int exitCode = -1;
    std::string text;
};

ParseResult ParseArguments(const std::vector<std::string>& args); // without the program name

// The sides of diff and what a sensor subcommand needs.
int StorageOf(const std::string& side); // RAM, EEPROM, or 0 for a file
bool NeedsSensor(const Options& options);

std::string UsageText();
std::string CommandHelp(const std::string& command);

} // namespace ctl
