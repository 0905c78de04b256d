/*
 * Drives a simulator process through its stdin and stdout and reads back its log. The constructor
 * blocks until the first output line, kept as the device, arrives. After that each command is
 * paired with the next output line, and the destructor stops the process.
 */
#include "sim_process.h"

#include <sstream>

#include "test_paths.h"

namespace testproc {

SimProcess::SimProcess(const std::string& dir, const std::string& name,
                       const std::vector<std::string>& extra) {
    log = dir + "/" + name + ".log";
    std::vector<std::string> argv{testpaths::buildDir() + "/sim/korvant-sim", "--log", log};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child = start(argv, dir + "/" + name + "-stderr.txt", true);
    if (!readLine(child, device, 10)) device.clear();
}

SimProcess::~SimProcess() {
    stop(child);
}

std::string SimProcess::command(const std::string& line) {
    writeLine(child, line);
    std::string answer;
    // After 5 seconds without a full line the answer stays empty.
    readLine(child, answer, 5);
    return answer;
}

std::vector<std::string> SimProcess::logLines() const {
    std::vector<std::string> out;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> SimProcess::requests() const {
    std::vector<std::string> out;
    for (const std::string& line : logLines()) {
        std::istringstream words(line);
        std::string time, dir, cmd;
        words >> time >> dir >> cmd;
        // Cuts the arguments off: "CMD_ECHO(1)" becomes "CMD_ECHO"; without a parenthesis the
        // whole word is kept.
        if (dir == "REQ") out.push_back(cmd.substr(0, cmd.find('(')));
    }
    return out;
}

} // namespace testproc
