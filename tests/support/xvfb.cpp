/*
 * Runs an X server as a child process for as long as its object lives, swaps environment variables
 * for a scope, and captures the output of short commands. Processes go through start(), the read
 * functions and wait() or stop().
 */
#include "xvfb.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace testproc {

Xvfb::Xvfb(int width, int height) {
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        throw std::runtime_error("Xvfb is missing: install the xvfb package (scripts/setup)");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd picks a free display and says which on the given descriptor (stdout here).
    server_ = start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset"},
                    "/dev/null");
    std::string line;
    // The server writes its display number as a line, so "99" becomes ":99" below.
    if (!readLine(server_, line, 30) || line.empty()) {
        // The destructor does not run when a constructor throws, so the server is stopped here.
        stop(server_);
        throw std::runtime_error("Xvfb did not say its display");
    }
    display_ = ":" + line;
}

Xvfb::~Xvfb() {
    stop(server_);
}

EnvFor::EnvFor(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate getenv's pointer.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvFor::~EnvFor() {
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
}

std::string output(const std::vector<std::string>& argv, double seconds) {
    Child c = start(argv, "/dev/null");
    std::string out = readAll(c, seconds);
    return wait(c, seconds) == 0 ? out : std::string();
}

} // namespace testproc
