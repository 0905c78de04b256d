// korvant-ctl watch over 1, 2, 8 and 16 sensors, each a korvant-sim process on a pseudo-
// terminal paced at 19200 baud: exchanges a second of every sensor against the one-sensor
// figure, and the CPU of korvant-ctl per sensor.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "proc_figures.h"
#include "process.h"

namespace {

using benchproc::cpuSeconds;

using Clock = std::chrono::steady_clock;

constexpr double kWarmUp = 1.0; // seconds of the run left out of the figures
// A byte takes ten bit times on the line, about 0.52 ms at 19200 baud.
constexpr double kByteTime = 10.0 / 19200.0;
constexpr double kProcessing = 0.002; // korvant-sim's default
// 72 byte times are 37.5 ms; with 2 ms of processing an exchange takes 39.5 ms, which allows about
// 25.3 a second. The figure is printed for comparison and takes no part in the goal.
constexpr double kWireLimit = 1.0 / (72 * kByteTime + kProcessing);

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The rates are in the sort order of the port names, not in the order the simulators were started.
// main uses only their minimum and mean, for which the order does not matter.
struct Figures {
    std::vector<double> rates; // exchanges a second, by sensor
    double cpuShare = 0;       // of one core, korvant-ctl as a whole
};

// One run of watch over `sensors` simulators for `seconds`.
bool measure(const std::string& ctl, const std::string& simulator, int sensors, double seconds,
             const std::string& dir, Figures& out) {
    std::vector<std::unique_ptr<testproc::Child>> sims;
    std::vector<std::string> devices;
    for (int i = 0; i < sensors; ++i) {
        const std::string err = dir + "/sim" + std::to_string(i) + ".err";
        sims.push_back(std::make_unique<testproc::Child>(testproc::start({simulator}, err, true)));
        std::string device;
        // The first line of each simulator is its device path, needed for the command line of the
        // watch.
        if (!testproc::readLine(*sims.back(), device, 10)) {
            std::fprintf(stderr, "korvant-sim did not start; see %s\n", err.c_str());
            return false;
        }
        devices.push_back(device);
    }
    std::vector<std::string> argv{ctl, "watch", "--csv", "--seconds", std::to_string(seconds)};
    for (const auto& d : devices) {
        argv.push_back("--port");
        argv.push_back(d);
    }
    testproc::Child watch = testproc::start(argv, dir + "/watch.err");
    const auto t0 = Clock::now();
    // Per sensor: frames after the warm-up, and the stamps of the first and last of them.
    std::map<std::string, std::vector<double>> stamps;
    // -1 marks a CPU reading not taken yet; 0 would not do, as it is a possible reading.
    double cpuFrom = -1, cpuFromAt = 0, cpuTo = -1, cpuToAt = 0;
    std::string line;
    bool header = true;
    while (testproc::readLine(watch, line, seconds + 10)) {
        const double now = since(t0);
        // The first line after 1.5 s sets the baseline, so the CPU spent on starting up stays out.
        if (cpuFrom < 0 && now >= kWarmUp + 0.5) {
            cpuFrom = cpuSeconds(watch.pid);
            cpuFromAt = now;
        }
        // Overwritten with every line until 0.3 s before the end. The last reading thus comes from
        // a process that is still running, as cpuSeconds gives 0 for one that is gone.
        if (now <= seconds - 0.3) {
            cpuTo = cpuSeconds(watch.pid);
            cpuToAt = now;
        }
        // The first line holds the CSV column names, not a frame.
        if (header) {
            header = false;
            continue;
        }
        std::istringstream in(line);
        // With a single sensor the lines have no port column, so the only device serves as the
        // key. With several, the port comes first and the stamp second.
        std::string port = devices.front(), stamp;
        if (sensors > 1) std::getline(in, port, ',');
        std::getline(in, stamp, ',');
        const double t = std::atof(stamp.c_str());
        if (t >= kWarmUp) stamps[port].push_back(t);
    }
    const int code = testproc::wait(watch, 10);
    for (auto& s : sims) testproc::stop(*s);
    // A sensor without a frame after the warm-up has no entry in stamps. The run then fails, so
    // main never gets figures with a sensor missing.
    if (code != 0 || static_cast<int>(stamps.size()) != sensors || cpuFrom < 0) {
        std::fprintf(stderr, "watch over %d sensors ended with %d (%zu sensors answered); see %s\n",
                     sensors, code, stamps.size(), dir.c_str());
        return false;
    }
    out.rates.clear();
    // n stamps enclose n - 1 exchanges: stamps at 1.0, 1.5 and 2.0 s give 2 / 1.0 = 2 a second. A
    // single stamp encloses none and counts as 0.
    for (const auto& [port, t] : stamps)
        out.rates.push_back(t.size() > 1 ? (t.size() - 1) / (t.back() - t.front()) : 0.0);
    out.cpuShare = cpuToAt > cpuFromAt ? (cpuTo - cpuFrom) / (cpuToAt - cpuFromAt) : 0.0;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: watch_bench KORVANT-CTL KORVANT-SIM [SECONDS]\n");
        return 2;
    }
    const std::string ctl = argv[1];
    const std::string simulator = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20.0;
    // Written as a negation so that a NaN from atof is refused too. At 4 s the CPU is still
    // measured from about 1.5 s to 3.7 s.
    if (!(seconds >= 4.0)) {
        std::fprintf(stderr, "watch_bench: runs of 4 s at least\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/korvant-watch-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);

    std::printf("korvant-ctl watch, %g s a run, korvant-sim paced at 19200 baud with %g ms "
                "processing (wire limit %.2f exchanges/s)\n",
                seconds, kProcessing * 1000, kWireLimit);
    std::printf("%8s %12s %12s %12s %10s %12s\n", "sensors", "slowest/s", "mean/s", "slowest/one",
                "CPU %", "CPU %/sensor");
    double one = 0;
    bool met = true;
    // The run with one sensor has to come first, because it sets the rate the others are divided
    // by.
    for (const int n : {1, 2, 8, 16}) {
        Figures f;
        if (!measure(ctl, simulator, n, seconds, dir, f)) return 1;
        const double slowest = *std::min_element(f.rates.begin(), f.rates.end());
        double mean = 0;
        for (double r : f.rates) mean += r / static_cast<double>(f.rates.size());
        if (n == 1) one = slowest;
        // The slowest sensor is compared, not the mean, so one sensor held back is enough to miss
        // the goal: 24 against 25 a second is 0.96.
        const double ratio = one > 0 ? slowest / one : 0;
        const double perSensor = 100.0 * f.cpuShare / n;
        std::printf("%8d %12.2f %12.2f %12.3f %10.2f %12.3f\n", n, slowest, mean, ratio,
                    100.0 * f.cpuShare, perSensor);
        if (n == 16) met = ratio >= 0.98 && perSensor <= 1.0;
        // Each row shows as soon as its run is over, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    std::printf("goal at 16 sensors (every sensor >= 0.98 of its one-sensor rate, <= 1 %% of a "
                "core per sensor): %s\n",
                met ? "met" : "NOT met");
    // The goal is reported in the text only. An exit code of 0 means that all four runs were
    // completed.
    return 0;
}
