// korvant-ctl: the sensor from the command line, on the link and codec of korvant-scope.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/options.h"
#include "platform/runtime.h"
#include "sim/pty_server.h"

namespace {
void onSignal(int) {
    ctl::interrupted = 1;
}

// Interrupts end watch after its frame; the port is closed and the exit code is 0.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ctl::ParseResult parsed = ctl::ParseArguments(args);
    if (parsed.exitCode >= 0) {
        std::fputs(parsed.text.c_str(), parsed.exitCode == ctl::EXIT_OK ? stdout : stderr);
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

    const int code = ctl::Run(options, std::cout, std::cerr);
    std::cout.flush();
    demoSensor.stop();
    return code;
}
