// Entry point: the command line, the port list, start-up and the orderly end.
#include <csignal>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KORVANTScopeV301/cmdline.h"
#include "KORVANTScopeV301/operator.h"
#include "KORVANTScopeV301/publish_desk.h"
#include "KORVANTScopeV301/startup.h"
#include "KORVANTScopeV301/unattended.h"
#include "common/state.h"
#include "data/datapage.h"
#include "data/recording.h"
#include "data/replay.h"
#include "platform/checked_file.h"
#include "platform/close_signals.h"
#include "platform/desktop.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "sim/pty_server.h"

namespace {
// A recording is text; anything much larger than hours of a line is refused unread.
constexpr std::size_t kMaxRecordingBytes = 512ULL * 1024 * 1024;

bool readRecording(const std::string& path, data::Recording* out, std::string* error) {
    std::string text;
    if (!platform::ReadWholeFile(path, kMaxRecordingBytes, &text, error)) return false;
    *out = data::ParseRecording(text);
    for (const std::string& p : out->problems)
        std::fprintf(stderr, "korvant-scope: %s: %s (skipped)\n", path.c_str(), p.c_str());
    if (out->skippedLines > out->problems.size())
        std::fprintf(stderr, "korvant-scope: %s: %zu more lines skipped\n", path.c_str(),
                     out->skippedLines - out->problems.size());
    if (out->exchanges.empty()) {
        *error = "it holds no recorded request";
        return false;
    }
    return true;
}
} // namespace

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
    // A configuration the publisher cannot take ends the start before a window is there.
    if (!cl.publish.empty()) {
        std::string error;
        if (!ReadDesktopPublisherConfig(cl.publish, &error)) {
            std::fprintf(stderr, "korvant-scope: --publish %s\n", error.c_str());
            return 2;
        }
    }
    if (cl.setEngineerPassword) {
        std::string error;
        const bool usable = cl.settings.empty() ? platform::UseUserSettings(&error)
                                                : platform::UseSettingsFile(cl.settings, &error);
        if (!usable) {
            std::fprintf(stderr, "korvant-scope: the settings cannot keep a password: %s\n",
                         error.c_str());
            return 2;
        }
        return SetEngineerPasswordFromInput();
    }

    // From here on a signal to end is a request to close the window, taken in turn.
    platform::CatchCloseSignals();
    // Checked before the window opens, so that a wrong file is said at once.
    std::unique_ptr<data::ReplayDevice> replayed;
    if (!cl.replay.empty()) {
        data::Recording recording;
        std::string error;
        if (!readRecording(cl.replay, &recording, &error)) {
            std::fprintf(stderr, "korvant-scope: cannot replay %s: %s\n", cl.replay.c_str(),
                         error.c_str());
            return 2;
        }
        replayed =
            std::make_unique<data::ReplayDevice>(std::move(recording), [](const std::string& line) {
                std::fprintf(stderr, "korvant-scope: %s\n", line.c_str());
            });
    }

    // Past a file-size limit a write must fail with a reason, not kill the tool.
    std::signal(SIGXFSZ, SIG_IGN);

    // The toolkit keeps these for the life of the program.
    static std::vector<char*> toolkitArgs = ArgumentsForToolkit(argc, argv);
    static int toolkitArgc = static_cast<int>(toolkitArgs.size()) - 1;
    platform::StartupMark("main");
    if (!InitRuntime(toolkitArgc, toolkitArgs.data())) return -1;
    platform::StartupMark("run-time");
    platform::SetProgramIdentity();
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
    SetOperatorMode(cl.operatorMode || OperatorModeFromSettings());

    std::vector<platform::ComPortEntry> ports;
    // The demo's sensor is a device of its own, served on a thread of its own.
    sim::PtyServer demoSensor;
    if (cl.demo) {
        const std::string path = sim::StartDemoSensor(demoSensor);
        if (path.empty()) {
            std::fprintf(stderr, "korvant-scope: the simulated sensor did not start: %s\n",
                         demoSensor.lastError().c_str());
            CloseRuntime();
            return -1;
        }
        ports.push_back({path, sim::kDemoSensorDescription});
    }
    // The recording is played on a pseudo-terminal of its own, like the demo's sensor.
    sim::PtyServer replaySensor;
    if (replayed) {
        const std::string path = replaySensor.serve(*replayed);
        if (path.empty()) {
            std::fprintf(stderr, "korvant-scope: the replay did not start: %s\n",
                         replaySensor.lastError().c_str());
            CloseRuntime();
            return -1;
        }
        ports.push_back({path, "replay of " + cl.replay});
    }
    for (const std::string& device : cl.ports) ports.push_back({device, ""});
    std::vector<platform::ComPortEntry> discovered = platform::DiscoverComPorts();
    // --port, --demo and --replay choose port 1 themselves.
    if (!cl.demo && cl.replay.empty() && cl.ports.empty())
        discovered = platform::PortRememberedFirst(std::move(discovered), RememberedPort());
    for (auto& found : discovered) {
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
    platform::StartupMark("ports listed");
    if (!cl.script.empty()) platform::SetSessionScript(cl.script);
    if (!cl.record.empty()) {
        std::string error;
        if (!StartLineRecording(cl.record, &error)) {
            std::fprintf(stderr, "korvant-scope: cannot record to %s: %s\n", cl.record.c_str(),
                         error.c_str());
            CloseRuntime();
            return 2;
        }
    }

    if (!cl.journal.empty()) {
        std::string error;
        if (!OpenJournal(cl.journal, &error)) {
            std::fprintf(stderr, "korvant-scope: cannot append the journal to %s: %s\n",
                         cl.journal.c_str(), error.c_str());
            CloseDataFiles();
            CloseRuntime();
            return 2;
        }
    }
    LogPolicy policy;
    policy.daily = cl.rotateDaily;
    policy.rotateBytes = cl.rotateBytes;
    policy.minFree = cl.logMinFree;
    SetLogPolicy(policy);

    if (StartUp(FindPanelFile()) < 0) {
        CloseDataFiles();
        CloseRuntime();
        return -1;
    }
    if (!cl.publish.empty()) {
        std::string error;
        if (!StartDesktopPublisher(&error)) {
            std::fprintf(stderr, "korvant-scope: --publish %s\n", error.c_str());
            CloseDataFiles();
            CloseRuntime();
            return 2;
        }
    }
    StartUnattended({cl.run, cl.log});
    platform::RouteCloseSignals(pHandle, [] { stop_flag = 1; });
    const int code = RunAndShutDown();
    StopDesktopPublisher();
    RememberPortInUse(!cl.demo && !cl.ports.empty());
    if (!platform::SyncSettings(&settingsError))
        std::fprintf(stderr, "korvant-scope: settings not saved: %s\n", settingsError.c_str());
    CloseRuntime();
    demoSensor.stop();
    replaySensor.stop();
    return code;
}
