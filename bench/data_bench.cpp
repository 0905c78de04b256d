// The CPU that the data page's statistics and log add at the full run-loop rate: the tool's
// start-up on the simulated sensor, then live frames fed at the 19200-baud wire limit (26.7 a
// second) on the virtual clock, once with the data page switched off and once with it shown,
// counting and logging; every timer and repaint of the page runs as in the tool. Then the same
// with the control chart shown, all eight run rules, the journal in a file and pieces on; and
// the memory over an hour of logging with rotation, on the virtual clock.
#include <algorithm>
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

long rssKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void click(int control, int on) {
    SetCtrlVal(pData, control, on);
    platform::fireCtrlEvent(pData, control, EVENT_COMMIT);
}

// Everything the page can do at once: the control chart shown (and so drawn), all eight
// rules, alarms on rules, pieces.
void everythingOn() {
    SetCtrlVal(pData, DATA_DROPDataView, 1);
    platform::fireCtrlEvent(pData, DATA_DROPDataView, EVENT_COMMIT);
    for (int c : {DATA_CheckRule1, DATA_CheckRule2, DATA_CheckRule3, DATA_CheckRule4,
                  DATA_CheckRule5, DATA_CheckRule6, DATA_CheckRule7, DATA_CheckRule8,
                  DATA_CheckAlarmOnRule, DATA_CheckPieces})
        click(c, 1);
}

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
    std::string error;
    OpenJournal(dir + "/journal.csv", &error);
    for (int window : {1000, 100000}) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            SetLiveFrameHook(nullptr);
            const double without = feed(frames, serial);
            InitDataPage();
            SetCtrlVal(pData, DATA_NEDITWindow, window);
            platform::fireCtrlEvent(pData, DATA_NEDITWindow, EVENT_COMMIT);
            everythingOn();
            StartMeasurementLog(dir + "/all-" + std::to_string(window) + "-" +
                                    std::to_string(round) + ".csv",
                                &error);
            const double with = feed(frames, serial);
            platform::fireCtrlEvent(pData, DATA_BTNLogStop, EVENT_COMMIT);
            best = std::min(best, with - without);
        }
        char name[80];
        std::snprintf(name, sizeof name, "+ chart, 8 rules, journal, pieces, window %d", window);
        std::printf("%-44s %9.3f %%   of one core (aim: below 0.5 %%); %.1f us a frame\n", name,
                    100.0 * best / seconds, 1e6 * best / frames);
    }
    std::printf("journal: %llu entries over the rounds above\n",
                static_cast<unsigned long long>(DataJournal().total()));

    // An hour of logging with rotation at 1M (virtual clock): resident memory each 10 minutes.
    LogPolicy rotating;
    rotating.rotateBytes = 1024 * 1024;
    SetLogPolicy(rotating);
    InitDataPage();
    // The window keeps its last N values (three series of doubles), so the resident memory
    // rises until N frames have passed and then stays flat: the rounds above leave 100000 in
    // force, more frames than this hour brings. KORVANT_BENCH_WINDOW=N sets another.
    if (const char* w = std::getenv("KORVANT_BENCH_WINDOW")) {
        SetCtrlVal(pData, DATA_NEDITWindow, std::atoi(w));
        platform::fireCtrlEvent(pData, DATA_NEDITWindow, EVENT_COMMIT);
    }
    int window = 0;
    GetCtrlVal(pData, DATA_NEDITWindow, &window);
    if (!std::getenv("KORVANT_BENCH_PLAIN")) everythingOn();
    if (!std::getenv("KORVANT_BENCH_NOLOG")) StartMeasurementLog(dir + "/hour.csv", &error);
    const int tenMinutes = static_cast<int>(600 * kFrameRate);
    // KORVANT_BENCH_STEPS=N: N ten-minute steps instead of six (shorter or longer runs to
    // compare what stays allocated, e.g. under a heap profiler).
    int steps = 6;
    if (const char* s = std::getenv("KORVANT_BENCH_STEPS")) steps = std::max(0, std::atoi(s));
    std::printf("rss over %d x 10 minutes of logging, rotation at 1M, window %d (KiB):", steps,
                window);
    std::printf(" %ld", rssKiB());
    for (int k = 0; k < steps; ++k) {
        feed(tenMinutes, serial);
        std::printf(" %ld", rssKiB());
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("hour", 0) == 0) ++files;
    std::printf("\n(%d log files)\n", files);
    platform::fireCtrlEvent(pData, DATA_BTNLogStop, EVENT_COMMIT);
    CloseDataFiles();
    DiscardPanel(pHandle);
    platform::SimDetachAll();
    std::filesystem::remove_all(dir);
    CloseRuntime();
    return 0;
}
