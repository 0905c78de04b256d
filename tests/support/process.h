// Child processes for end-to-end tests: started and ended by their PID.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testproc {

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of the child's stdout
    int in = -1;  // write end of the child's stdin (when asked for)
};

// Starts argv[0] with the arguments; stdout is captured, stderr goes to `errFile` (or is
// inherited when empty), stdin is a pipe when `withStdin`.
Child start(const std::vector<std::string>& argv, const std::string& errFile = {},
            bool withStdin = false);
// Reads one line of the child's stdout, waiting at most `seconds`. False on time-out/EOF.
bool readLine(Child& child, std::string& line, double seconds);
// Reads lines of the child's stdout until one starts with `prefix`, at most `seconds`; that
// line goes to `got` when given. False on time-out.
bool awaitLine(Child& child, const std::string& prefix, double seconds, std::string* got = nullptr);
// Reads what the child writes until it closes stdout or `seconds` pass.
std::string readAll(Child& child, double seconds);
// Waits for the child to end; on time-out it is killed and -1000 returned. Otherwise the
// exit code (0..255), or -signal.
int wait(Child& child, double seconds);
// Sends SIGTERM, then SIGKILL after a moment, and reaps it.
void stop(Child& child);

struct Run {
    int code; // as wait() gives it
    std::string out;
    std::string err;
};
// Runs argv to its end: its stdout read for at most `seconds`, its stderr written to
// `errFile` and read back once it ended.
Run runToEnd(const std::vector<std::string>& argv, const std::string& errFile, double seconds);
void writeLine(Child& child, const std::string& line);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
// Writes a file for a command line (a scripted session, say) and gives its path back.
std::string writeScript(const std::string& path, const std::string& text);

} // namespace testproc
