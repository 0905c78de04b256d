// The CPU that the data page's statistics and log add at the full run-loop rate: the tool's
// start-up on the simulated sensor, then live frames fed at the 19200-baud wire limit (26.7 a
// second) on the virtual clock, once with the data page switched off and once with it shown,
// counting and logging; every timer and repaint of the page runs as in the tool.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <QString>

#include "KORVANTScopeV301/startup.h"
#include "com232/livedata.h"
#include "com232/record.h"
#include "common/state.h"
#include "data/datapage.h"
#include "panel_ids.h"
#include "platform/internal.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "sim/model_device.h"

namespace {
constexpr double kFrameRate = 19200.0 / 10 / 72;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Feeds `frames` live frames as the run loop takes them in; returns the CPU seconds spent.
double feed(int frames, int& serial) {
    const double t0 = cpuSeconds();
    for (int i = 0; i < frames; ++i, ++serial) {
        const double phase = serial / 40.0;
        pp[0] = static_cast<std::uint16_t>(300 + 50 * std::sin(phase));
        pp[1] = static_cast<std::uint16_t>(700 + 80 * std::sin(phase * 1.3));
        pp[2] = pp[1];
        pp[3] = pp[1];
        pp[4] = 0;
        pp[5] = 512;
        pp[6] = 100;
        pp[7] = 2;
        CopyPPtoRAWVars();
        platform::SimRunUntil(platform::SimNow() + 1.0 / kFrameRate);
    }
    return cpuSeconds() - t0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvant_data_bench PANEL_FILE [SECONDS]\n");
        return 2;
    }
    const std::string panelFile = std::filesystem::absolute(argv[1]).string();
    const double seconds = argc > 2 ? std::atof(argv[2]) : 120.0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    if (!InitRuntime(qtArgc, argv)) return 1;
    platform::UseSimulatedBackend();
    sim::ModelDevice device;
    platform::SimAttachDevice(1, &device, "simulated sensor");
    ResetAllState();
    if (StartUp(panelFile) < 0) {
        std::fprintf(stderr, "the panel file %s did not load\n", panelFile.c_str());
        return 1;
    }
    HidePanel(pPara1);
    DisplayPanel(pData);
    const int frames = static_cast<int>(seconds * kFrameRate);
    char dirTemplate[] = "/tmp/korvant-data-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);

    std::printf("KORVANT-Scope data page benchmark (%d frames, %.0f s of the run loop at %.1f "
                "frames per second)\n",
                frames, seconds, kFrameRate);
    std::printf("%-44s %10s   %s\n", "figure", "measured", "reference");
    int serial = 0;
    for (int window : {1000, 100000}) {
        SetCtrlVal(pData, DATA_NEDITWindow, window);
        platform::fireCtrlEvent(pData, DATA_NEDITWindow, EVENT_COMMIT);
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            SetLiveFrameHook(nullptr);
            const double without = feed(frames, serial);
            InitDataPage(); // takes the live frames again
            platform::queueFileAnswer(QString::fromStdString(dir + "/log-" +
                                                             std::to_string(window) + "-" +
                                                             std::to_string(round) + ".csv"),
                                      false);
            platform::fireCtrlEvent(pData, DATA_BTNLogStart, EVENT_COMMIT);
            const double with = feed(frames, serial);
            platform::fireCtrlEvent(pData, DATA_BTNLogStop, EVENT_COMMIT);
            best = std::min(best, with - without);
        }
        const double share = 100.0 * best / seconds;
        char name[64];
        std::snprintf(name, sizeof name, "statistics + log, window %d", window);
        std::printf("%-44s %9.3f %%   of one core (aim: below 0.5 %%); %.1f us a frame\n", name,
                    share, 1e6 * best / frames);
    }
    CloseDataFiles();
    DiscardPanel(pHandle);
    platform::SimDetachAll();
    std::filesystem::remove_all(dir);
    CloseRuntime();
    return 0;
}
