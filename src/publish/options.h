// The options of `korvant-ctl publish`, from the command line and a configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct SensorEntry {
    std::string id;     // the stable name in the topics
    std::string device; // empty for the built-in simulated sensor
};

struct Options {
    std::string host;
    int port = 1883;
    bool tls = false; // mqtts://
    std::string cafile, cert, key;
    std::string username;
    std::string passwordFile; // the password itself is read at start, never printed
    std::vector<SensorEntry> sensors;
    bool demo = false;
    std::string site = "site";
    std::string line = "line";
    std::string prefix = "korvant";
    int qos = 1;
    double statsEvery = 10;
    std::string spoolDir;
    std::uint64_t spoolMaxBytes = 64ull << 20;
};

struct ParseResult {
    Options options;
    // -1: run. Otherwise end at once with this code and print `text` (help on standard
    // output, one line of error on standard error).
    int exitCode = -1;
    std::string text;
};

// The environment the defaults depend on.
struct Environment {
    std::string xdgStateHome;
    std::string home;
};
Environment CurrentEnvironment();

// `args` without the program name and the subcommand. A configuration file is read first;
// options on the command line then take precedence, --sensor entries add up.
// needSensors false: no --sensor or --demo is needed (the desktop tool publishes its own).
ParseResult ParseArguments(const std::vector<std::string>& args, const Environment& env,
                           bool needSensors = true);

// Reads the first line of a password file (at most 4 KiB, a regular file).
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

std::string HelpText();

} // namespace publish
