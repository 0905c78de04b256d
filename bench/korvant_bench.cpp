// Measures the tool against korvant-sim on a pseudo-terminal: exchange and video rates
// against the 19200-baud wire limit, CPU time while running, idle and while watching for a
// lost port to come back, start-up time and peak memory. Prints each figure beside its
// reference.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {
using Clock = std::chrono::steady_clock;

double cpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    const auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (in >> field) fields.push_back(field);
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks; // utime, stime
}

long peakKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Mark {
    double wall; // seconds since the tool was started
    double cpu;
};

// Requests of a command in the simulator's log between two times of its own clock.
std::vector<double> requestTimes(const std::string& log, const std::string& command, int argument) {
    std::vector<double> out;
    std::istringstream in(testproc::readFile(log));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string t, dir, cmd, arg;
        w >> t >> dir >> cmd >> arg;
        if (dir != "REQ" || cmd.rfind(command, 0) != 0) continue;
        if (argument >= 0 && arg != "arg=" + std::to_string(argument)) continue;
        out.push_back(std::stod(t));
    }
    return out;
}

double rate(const std::vector<double>& times) {
    if (times.size() < 2) return 0;
    return static_cast<double>(times.size() - 1) / (times.back() - times.front());
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvant_bench TOOL SIMULATOR [SECONDS]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const std::string simulator = argv[2];
    const int phase = argc > 3 ? std::stoi(argv[3]) : 10;
    char dirTemplate[] = "/tmp/korvant-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string log = dir + "/sensor.log";

    testproc::Child sim =
        testproc::start({simulator, "--log", log, "--oscillate"}, dir + "/sim.err", true);
    std::string device;
    if (!testproc::readLine(sim, device, 10)) {
        std::fprintf(stderr, "korvant-sim did not start\n");
        return 1;
    }

    const std::string p = std::to_string(phase);
    std::ofstream(dir + "/session.txt")
        << "get PANEL.DropDCom\n"                   // the window is up: start-up time
        << "wait " << p << "\nget PANEL.NUMValue\n" // idle
        << "click PANEL.BTNRun\nwait 0.5\nget PANEL.NUMValue\n"
        << "wait " << p << "\nget PANEL.NUMValue\n" // running
        << "click PANEL.BTNStop\nwait 0.5\nclick PANEL.BTNVideo\nwait 0.5\nget PANEL.NUMValue\n"
        << "wait " << p << "\nget PANEL.NUMValue\n" // video
        << "click PANEL.BTNStop\nwait 0.5\nget PANEL.NUMValue\n"
        // The sensor hangs up here; then the tool watches for it to come back.
        << "wait-status 15 Port " << device << " lost - choose a port to reconnect\n"
        << "get PANEL.NUMValue\nwait " << p << "\nget PANEL.NUMValue\n" // watching
        << "close\n";

    const auto t0 = Clock::now();
    testproc::Child app = testproc::start(
        {tool, "--port", device, "--script", dir + "/session.txt"}, dir + "/tool.err");
    std::vector<Mark> marks;
    long peak = 0;
    for (std::string line; testproc::readLine(app, line, 4.0 * phase + 30);) {
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        marks.push_back({wall, cpuSeconds(app.pid)});
        peak = std::max(peak, peakKiB(app.pid));
        if (marks.size() == 7) {
            testproc::writeLine(sim, "hangup");
            std::string answer;
            testproc::readLine(sim, answer, 5);
        }
    }
    const int code = testproc::wait(app, 30);
    testproc::writeLine(sim, "quit");
    testproc::wait(sim, 5);
    if (code != 0 || marks.size() < 9) {
        std::fprintf(stderr, "the session did not finish (exit %d, %zu marks); see %s\n", code,
                     marks.size(), dir.c_str());
        return 1;
    }

    auto perMinute = [&](int a, int b) {
        return (marks[b].cpu - marks[a].cpu) / (marks[b].wall - marks[a].wall) * 60.0;
    };
    // The run phase's live requests are those before the video scan's first block.
    const std::vector<double> blocks = requestTimes(log, "CMD_DATA64", 0);
    std::vector<double> runRequests;
    for (double t : requestTimes(log, "CMD_GETRAW", -1))
        if (blocks.empty() || t < blocks.front()) runRequests.push_back(t);
    const double live = rate(runRequests);
    const double video = rate(blocks);
    // The wire limits: a 36 + 36-byte exchange, and a pass of 36 + 36 + 4 x (36 + 128) bytes.
    const double liveLimit = 19200.0 / 10 / 72;
    const double videoLimit = 19200.0 / 10 / 728;
    // The same with the simulator's 2 ms between a request and its reply.
    const double liveReachable = 1.0 / (72 / 1920.0 + 0.002);
    const double videoReachable = 1.0 / (728 / 1920.0 + 5 * 0.002);

    std::printf("KORVANT-Scope benchmark (%d s phases, paced korvant-sim, 2 ms processing)\n",
                phase);
    std::printf("%-34s %10s   %s\n", "figure", "measured", "reference");
    std::printf("%-34s %10.2f   %.2f /s wire limit (72 bytes), %.2f with processing\n",
                "run loop exchanges per second", live, liveLimit, liveReachable);
    std::printf("%-34s %10.2f   %.2f /s wire limit (728 bytes), %.2f with processing\n",
                "video passes per second", video, videoLimit, videoReachable);
    std::printf("%-34s %10.2f   s CPU per minute (0 ideal)\n", "CPU idle", perMinute(0, 1));
    std::printf("%-34s %10.2f   s CPU per minute (60 = one core)\n", "CPU while running",
                perMinute(2, 3));
    std::printf("%-34s %10.2f   s CPU per minute (60 = one core)\n", "CPU during video scan",
                perMinute(4, 5));
    std::printf("%-34s %10.2f   s CPU per minute (0 ideal)\n", "CPU watching for a lost port",
                perMinute(7, 8));
    std::printf("%-34s %10.2f   s (includes the connect sequence)\n", "start-up to visible window",
                marks[0].wall);
    std::printf("%-34s %10.1f   MiB peak resident\n", "peak memory",
                static_cast<double>(peak) / 1024.0);
    return 0;
}
