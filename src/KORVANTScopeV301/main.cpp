// Entry point: the command line, the port list, start-up and the orderly end.
#include <cstdio>
#include <string>
#include <vector>

#include "KORVANTScopeV301/cmdline.h"
#include "KORVANTScopeV301/startup.h"
#include "platform/desktop.h"
#include "platform/runtime.h"
#include "platform/settings.h"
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

    // The toolkit keeps these for the life of the program.
    static std::vector<char*> toolkitArgs = ArgumentsForToolkit(argc, argv);
    static int toolkitArgc = static_cast<int>(toolkitArgs.size()) - 1;
    if (!InitRuntime(toolkitArgc, toolkitArgs.data())) return -1;
    platform::ApplyStyle(cl.style);

    // A scripted session plays the same from the defaults each time, unless it names a file.
    std::string settingsError;
    bool settingsUsable = true;
    if (!cl.settings.empty())
        settingsUsable = platform::UseSettingsFile(cl.settings, &settingsError);
    else if (cl.script.empty())
        settingsUsable = platform::UseUserSettings(&settingsError);
    if (!settingsUsable)
        std::fprintf(stderr, "korvant-scope: remembered settings not used: %s\n",
                     settingsError.c_str());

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
    std::vector<platform::ComPortEntry> discovered = platform::DiscoverComPorts();
    // --port and --demo choose port 1 themselves.
    if (!cl.demo && cl.ports.empty())
        discovered = platform::PortRememberedFirst(std::move(discovered), RememberedPort());
    for (auto& found : discovered) {
        bool listed = false;
        for (const auto& p : ports) listed = listed || p.device == found.device;
        if (!listed) ports.push_back(found);
    }
    platform::SetComPortList(ports);
    if (!cl.script.empty()) platform::SetSessionScript(cl.script);

    if (StartUp(FindPanelFile()) < 0) {
        CloseRuntime();
        return -1;
    }
    const int code = RunAndShutDown();
    RememberPortInUse(!cl.demo && !cl.ports.empty());
    if (!platform::SyncSettings(&settingsError))
        std::fprintf(stderr, "korvant-scope: settings not saved: %s\n", settingsError.c_str());
    CloseRuntime();
    demoSensor.stop();
    return code;
}
