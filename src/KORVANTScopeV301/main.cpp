// Entry point: the command line, the port list, start-up and the orderly end.
#include <cstdio>
#include <string>

#include "KORVANTScopeV301/cmdline.h"
#include "KORVANTScopeV301/startup.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "sim/pty_server.h"

int main(int argc, char** argv) {
    const CommandLine cl = ParseCommandLine(argc, argv);
    if (!cl.error.empty()) {
        std::fprintf(stderr, "korvant-scope: %s\n\n%s", cl.error.c_str(), UsageText().c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }

    if (!InitRuntime(argc, argv)) return -1;

    std::vector<platform::ComPortEntry> ports;
    // The demo's sensor is a device of its own, served on a thread of its own.
    sim::PtyServer demoSensor;
    if (cl.demo) {
        sim::ServerOptions options;
        options.oscillate = true;
        const std::string path = demoSensor.start(options);
        if (path.empty()) {
            std::fprintf(stderr, "korvant-scope: the simulated sensor did not start: %s\n",
                         demoSensor.lastError().c_str());
            CloseRuntime();
            return -1;
        }
        ports.push_back({path, "simulated sensor"});
    }
    for (const std::string& device : cl.ports) ports.push_back({device, ""});
    for (auto& found : platform::DiscoverComPorts()) {
        bool listed = false;
        for (auto& p : ports) {
            if (p.device != found.device) continue;
            listed = true;
            // Known by its serial number too, so that it is found again if it comes back
            // under another name.
            p.serialNumber = found.serialNumber;
            p.vendorId = found.vendorId;
            p.productId = found.productId;
        }
        if (!listed) ports.push_back(found);
    }
    platform::SetComPortList(ports);
    if (!cl.script.empty()) platform::SetSessionScript(cl.script);

    if (StartUp(FindPanelFile()) < 0) {
        CloseRuntime();
        return -1;
    }
    const int code = RunAndShutDown();
    CloseRuntime();
    demoSensor.stop();
    return code;
}
