// korvant-ctl: the sensor from the command line, on the link and codec of korvant-scope.
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ctl/checked_output.h"
#include "ctl/commands.h"
#include "ctl/options.h"
#include "platform/runtime.h"
#include "publish/publisher.h"
#include "sim/pty_server.h"

namespace {
void onSignal(int) {
    ctl::interrupted = 1;
}

// Interrupts end watch after its frame and let send finish both sets and the read-back; the
// port is closed and the exit code is 0. A reader of standard output that went away ends the
// output the same way (the port released first), then the program as SIGPIPE would.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Output that did not reach its reader is a failure, said in one line.
int reportUnwritten(const std::string& why) {
    std::fprintf(stderr, "korvant-ctl: cannot write the output: %s\n", why.c_str());
    return ctl::EXIT_USAGE;
}
} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // publish has options of its own and runs on its own event loop.
    if (!args.empty() && args[0] == "publish")
        return publish::RunPublish({args.begin() + 1, args.end()});
    const ctl::ParseResult parsed = ctl::ParseArguments(args);
    if (parsed.exitCode >= 0) {
        FILE* to = parsed.exitCode == ctl::EXIT_OK ? stdout : stderr;
        std::fputs(parsed.text.c_str(), to);
        if (to == stdout && (std::fflush(stdout) != 0 || std::ferror(stdout)))
            return reportUnwritten(std::strerror(errno));
        return parsed.exitCode;
    }
    const ctl::Options& options = parsed.options;

    // The serial port's events are delivered by Qt's event loop; no window is shown.
    QCoreApplication app(argc, argv);

    std::vector<platform::ComPortEntry> ports;
    sim::PtyServer demoSensor;
    if (options.demo) {
        const std::string path = sim::StartDemoSensor(demoSensor);
        if (path.empty()) {
            std::fprintf(stderr, "korvant-ctl: the simulated sensor did not start: %s\n",
                         demoSensor.lastError().c_str());
            return ctl::EXIT_NO_PORT;
        }
        ports.push_back({path, sim::kDemoSensorDescription});
    }
    for (const std::string& device : options.ports) ports.push_back({device, ""});
    if (options.command == "ports") {
        for (auto& found : platform::DiscoverComPorts()) {
            bool listed = false;
            for (const auto& p : ports) listed = listed || p.device == found.device;
            if (!listed) ports.push_back(found);
        }
    }
    platform::SetComPortList(ports);
    catchInterrupts();

    // Past a file-size limit a write must fail with a reason, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    ctl::CheckedOutput written(STDOUT_FILENO);
    std::ostream out(&written);
    int code = ctl::Run(options, out, std::cerr);
    out.flush();
    demoSensor.stop();
    if (written.error() != 0 || ::close(STDOUT_FILENO) != 0) {
        if (written.error() == 0) return reportUnwritten(std::strerror(errno));
        written.endOnClosedPipe();
        code = reportUnwritten(written.errorText());
    }
    return code;
}
