// Measures the tool against korvant-sim on a pseudo-terminal and prints every figure beside
// its limit, as a ratio, with the target it is held to (reported, not asserted):
//   - the run loop's exchanges and the video loop's passes per second, against what the
//     19200-baud line allows with the simulator's 2 ms processing;
//   - CPU, in per cent of one core, idle, in the run loop with a still and with a moving
//     object, in the video loop, with a silent sensor and with nothing on the port;
//   - start-up to the first request and to the firmware reply;
//   - resident memory after start-up and over a stretch of each loop, with its slope.
// A phase in which the tool stopped working (the status line says a port was lost or a
// reply timed out, or the requests stopped) is reported as FAILED, not as a figure.
//
// Usage: korvant_bench TOOL SIMULATOR [PHASE_SECONDS [MEMORY_MINUTES]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "proc_figures.h"
#include "process.h"

namespace {
using benchproc::cpuSeconds;
using benchproc::residentKiB;
using Clock = std::chrono::steady_clock;

constexpr double kByteTime = 10.0 / 19200.0; // 8N1: ten bits a byte
constexpr double kProcessing = 0.002;        // korvant-sim's default
constexpr double kFrame = 36 * kByteTime;
// A live exchange is a 36-byte request and a 36-byte reply; a video pass is a live exchange
// and four blocks of a 36-byte request and a 128-byte reply.
constexpr double kRunLimit = 1.0 / (72 * kByteTime + kProcessing);
constexpr double kVideoLimit = 1.0 / (728 * kByteTime + 5 * kProcessing);

// ---- the tool as a process ------------------------------------------------------------------

bool exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Lines of a child's output; what arrived of a line not yet ended waits for the rest.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    // A whole line within `seconds`, or false (time-out or end of output).
    bool next(std::string& line, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration<double>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char tmp[4096];
            const ssize_t n = read(fd_, tmp, sizeof tmp);
            if (n <= 0) return false;
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buf_;
};

struct Sample {
    double wall; // seconds since the tool was started
    double cpu;  // its CPU seconds
    long rss;    // KiB
};

// ---- the simulator's log --------------------------------------------------------------------

struct LogLine {
    double time; // the simulator's clock: a request when its last byte came in, a reply when
                 // its first byte goes out
    bool request;
    std::string command;
    int argument;
    int bytes;
};

std::vector<LogLine> readLog(const std::string& path) {
    std::vector<LogLine> out;
    std::istringstream in(testproc::readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string t, dir, cmd, arg, n;
        w >> t >> dir >> cmd >> arg >> n;
        if (dir != "REQ" && dir != "REP") continue;
        LogLine l{};
        l.time = std::stod(t);
        l.request = dir == "REQ";
        l.command = cmd.substr(0, cmd.find('('));
        l.argument = arg.rfind("arg=", 0) == 0 ? std::stoi(arg.substr(4)) : -1;
        l.bytes = n.rfind("n=", 0) == 0 ? std::stoi(n.substr(2)) : 0;
        out.push_back(l);
    }
    return out;
}

// Requests of a command (and argument, unless -1) inside [from, to] of the simulator's clock.
std::vector<double> requests(const std::vector<LogLine>& log, const std::string& command,
                             int argument, double from, double to) {
    std::vector<double> out;
    for (const LogLine& l : log)
        if (l.request && l.command == command && (argument < 0 || l.argument == argument) &&
            l.time >= from && l.time <= to)
            out.push_back(l.time);
    return out;
}

double rate(const std::vector<double>& times) {
    if (times.size() < 2) return 0;
    return static_cast<double>(times.size() - 1) / (times.back() - times.front());
}

// Least-squares slope of resident memory over time, KiB per minute.
double slopePerMinute(const std::vector<Sample>& s) {
    if (s.size() < 3) return 0;
    double mt = 0, mr = 0;
    for (const Sample& x : s) {
        mt += x.wall;
        mr += static_cast<double>(x.rss);
    }
    mt /= static_cast<double>(s.size());
    mr /= static_cast<double>(s.size());
    double num = 0, den = 0;
    for (const Sample& x : s) {
        num += (x.wall - mt) * (static_cast<double>(x.rss) - mr);
        den += (x.wall - mt) * (x.wall - mt);
    }
    return den > 0 ? num / den * 60.0 : 0;
}

// ---- the report -----------------------------------------------------------------------------

void header() {
    std::printf("%-38s %10s %12s %7s  %-9s %s\n", "figure", "measured", "limit", "ratio", "target",
                "");
}

void row(const char* figure, const std::string& measured, const std::string& limit,
         std::optional<double> ratio, const std::string& target, const std::string& verdict) {
    char r[16] = "";
    if (ratio) std::snprintf(r, sizeof r, "%.3f", *ratio);
    std::printf("%-38s %10s %12s %7s  %-9s %s\n", figure, measured.c_str(), limit.c_str(), r,
                target.c_str(), verdict.c_str());
}

std::string num(double v, int decimals) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// Why a phase of a loop is dead, or nothing when it ran.
std::optional<std::string> deadPhase(const std::string& status, const std::vector<double>& times,
                                     double phaseEnd) {
    if (status.find("lost") != std::string::npos || status.find("Timeout") != std::string::npos)
        return "status \"" + status + "\"";
    if (times.size() < 2) return std::string("no exchanges");
    if (phaseEnd - times.back() > 2.0)
        return "requests stopped " + num(phaseEnd - times.back(), 1) + " s before the end";
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: korvant_bench TOOL SIMULATOR [PHASE_SECONDS [MEMORY_MINUTES]]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const std::string simulator = argv[2];
    const double phase = argc > 3 ? std::atof(argv[3]) : 10.0;
    const double memoryMinutes = argc > 4 ? std::atof(argv[4]) : 1.0;
    if (!(phase >= 2.0) || !(memoryMinutes >= 0.0)) {
        std::fprintf(stderr, "korvant_bench: phases of 2 s at least, memory minutes >= 0\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/korvant-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string log = dir + "/sensor.log";

    // The sensor, still at first; the bench moves it and silences it from its console.
    testproc::Child sim = testproc::start({simulator, "--log", log}, dir + "/sim.err", true);
    std::string device;
    if (!testproc::readLine(sim, device, 10)) {
        std::fprintf(stderr, "korvant-sim did not start; see %s\n", dir.c_str());
        return 1;
    }
    const auto simStart = Clock::now(); // its clock started as it printed the path
    // A port with nothing on the other end: a pseudo-terminal nobody answers.
    const int deadMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (deadMaster < 0 || grantpt(deadMaster) != 0 || unlockpt(deadMaster) != 0) {
        std::fprintf(stderr, "korvant_bench: no pseudo-terminal for the empty port\n");
        return 1;
    }
    const std::string deadDevice = ptsname(deadMaster);

    // The session: each mark is a `get` line whose output the bench times.
    std::vector<std::string> marks;
    std::ostringstream script;
    auto mark = [&](const std::string& name) {
        script << "get PANEL.TEXTStatus\n";
        marks.push_back(name);
    };
    auto wait = [&](double s) { script << "wait " << s << "\n"; };
    auto click = [&](const char* c) { script << "click PANEL." << c << "\n"; };
    mark("shown");
    wait(phase);
    mark("idle");
    click("BTNRun");
    wait(1);
    mark("run still from");
    wait(phase);
    mark("run still"); // the bench sets the object swinging
    wait(1);
    mark("run moving from");
    wait(phase);
    mark("run moving");
    click("BTNStop");
    wait(1);
    click("BTNVideo");
    wait(1.5);
    mark("video from");
    wait(phase);
    mark("video");
    click("BTNStop");
    wait(1);
    if (memoryMinutes > 0) {
        click("BTNRun");
        wait(1);
        mark("memory run from");
        wait(memoryMinutes * 60);
        mark("memory run");
        click("BTNStop");
        wait(1);
        click("BTNVideo");
        wait(1.5);
        mark("memory video from");
        wait(memoryMinutes * 60);
        mark("memory video");
        click("BTNStop");
        wait(1);
    }
    mark("silence"); // the bench silences the sensor
    wait(0.5);
    mark("silent from");
    // Each Run waits out the time-out for a reply that does not come (twice 1.5 s).
    const int tries = std::max(1, static_cast<int>(phase / 3.5));
    for (int i = 0; i < tries; ++i) {
        click("BTNRun");
        wait(3.5);
    }
    mark("silent");
    script << "set PANEL.DropDCom 2\n"; // the connect sequence on the empty port
    for (int i = 0; i < tries; ++i) {
        click("BTNRun");
        wait(3.5);
    }
    mark("no sensor");
    script << "close\n";
    testproc::writeFile(dir + "/session.txt", script.str());

    setenv("QT_LOGGING_RULES", "korvant.startup=true", 1);
    const auto t0 = Clock::now();
    testproc::Child app = testproc::start(
        {tool, "--port", device, "--port", deadDevice, "--script", dir + "/session.txt"},
        dir + "/tool.err");
    auto since = [&](Clock::time_point t) { return std::chrono::duration<double>(t - t0).count(); };
    const double simOffset = since(simStart); // tool time = sim time + simOffset

    std::vector<Sample> samples;
    std::map<std::string, Sample> at;
    std::map<std::string, std::string> statusAt;
    std::size_t next = 0;
    std::ofstream toolOut(dir + "/tool.out");
    const double allowed = 6 * phase + 2 * memoryMinutes * 60 + 4 * tries * 3.5 + 120;
    LineReader output(app.out);
    while (since(Clock::now()) < allowed) {
        std::string line;
        const bool got = output.next(line, 1.0);
        const Sample s{since(Clock::now()), cpuSeconds(app.pid), residentKiB(app.pid)};
        if (s.rss > 0) samples.push_back(s);
        if (got) toolOut << s.wall << ' ' << line << '\n' << std::flush;
        if (got && line.rfind("PANEL.TEXTStatus=", 0) == 0 && next < marks.size()) {
            const std::string& name = marks[next++];
            at[name] = s;
            statusAt[name] = line.substr(17);
            if (name == "run still") testproc::writeLine(sim, "oscillate 128 8");
            if (name == "silence") testproc::writeLine(sim, "fault silence always");
        }
        if (!got && exited(app.pid)) break;
    }
    const int code = testproc::wait(app, 30);
    testproc::writeLine(sim, "quit");
    testproc::wait(sim, 5);
    close(deadMaster);
    if (code != 0 || next < marks.size()) {
        std::fprintf(stderr, "the session did not finish (exit %d, %zu of %zu marks); see %s\n",
                     code, next, marks.size(), dir.c_str());
        return 1;
    }

    {
        std::ofstream rss(dir + "/memory.csv");
        rss << "seconds,cpu_seconds,resident_kib\n";
        for (const Sample& x : samples) rss << x.wall << ',' << x.cpu << ',' << x.rss << '\n';
    }
    const std::vector<LogLine> sensorLog = readLog(log);
    auto simTime = [&](const std::string& m) { return at[m].wall - simOffset; };
    auto cpuPercent = [&](const std::string& from, const std::string& to) {
        return (at[to].cpu - at[from].cpu) / (at[to].wall - at[from].wall) * 100.0;
    };

    std::printf("KORVANT-Scope benchmark: %g s phases, memory over %g min of each loop;\n"
                "korvant-sim paced at 19200 baud with %g ms processing\n\n",
                phase, memoryMinutes, kProcessing * 1000);
    header();

    // Loop rates, and the CPU they take.
    struct Loop {
        const char* name;
        const char* from;
        const char* to;
        const char* command;
        int argument;
        double limit;
        double target;
        double cpuTarget;
    };
    const Loop loops[] = {
        {"run loop, still object", "run still from", "run still", "CMD_GETRAW", -1, kRunLimit, 0.99,
         3.0},
        {"run loop, moving object", "run moving from", "run moving", "CMD_GETRAW", -1, kRunLimit,
         0.99, 3.0},
        {"video loop, moving object", "video from", "video", "CMD_DATA64", 0, kVideoLimit, 0.98,
         3.0},
    };
    std::map<std::string, bool> dead;
    for (const Loop& l : loops) {
        const auto times =
            requests(sensorLog, l.command, l.argument, simTime(l.from), simTime(l.to));
        const double r = rate(times);
        const auto why = deadPhase(statusAt[l.to], times, simTime(l.to));
        dead[l.name] = why.has_value();
        const std::string figure = std::string(l.name) + (l.argument < 0 ? ", /s" : ", passes/s");
        if (why) {
            row(figure.c_str(), "FAILED", num(l.limit, 2), std::nullopt, ">= " + num(l.target, 2),
                "dead: " + *why);
            continue;
        }
        row(figure.c_str(), num(r, 2), num(l.limit, 2), r / l.limit, ">= " + num(l.target, 2),
            r / l.limit >= l.target ? "meets" : "misses");
    }

    // CPU per state, in per cent of one core.
    struct Cpu {
        const char* name;
        const char* from;
        const char* to;
        const char* loop; // a loop whose death makes the figure meaningless
        double target;
    };
    const Cpu cpus[] = {
        {"CPU idle, %", "shown", "idle", nullptr, 1.0},
        {"CPU run loop, still object, %", "run still from", "run still", "run loop, still object",
         3.0},
        {"CPU run loop, moving object, %", "run moving from", "run moving",
         "run loop, moving object", 3.0},
        {"CPU video loop, moving object, %", "video from", "video", "video loop, moving object",
         3.0},
        {"CPU silent sensor, %", "silent from", "silent", nullptr, 1.0},
        {"CPU nothing on the port, %", "silent", "no sensor", nullptr, 1.0},
    };
    for (const Cpu& c : cpus) {
        const double p = cpuPercent(c.from, c.to);
        if (c.loop && dead[c.loop]) {
            row(c.name, "FAILED", "100", std::nullopt, "<= " + num(c.target, 0), "loop dead");
            continue;
        }
        row(c.name, num(p, 2), "100", p / 100.0, "<= " + num(c.target, 0),
            p <= c.target ? "meets" : "misses");
    }

    // Start-up: the first request left when its 36 bytes began on the line; the firmware
    // reply is in when its last byte is.
    std::optional<double> firstRequest, firmware;
    for (const LogLine& l : sensorLog) {
        if (!firstRequest && l.request) firstRequest = l.time - kFrame + simOffset;
        if (!firmware && !l.request && l.command == "CMD_VERSION")
            firmware = l.time + l.bytes * kByteTime + simOffset;
    }
    if (firstRequest)
        row("start-up to the first request, s", num(*firstRequest, 3), "0.100", *firstRequest / 0.1,
            "<= 0.100", *firstRequest <= 0.1 ? "meets" : "misses");
    if (firmware && firstRequest)
        row("start-up to the firmware reply, s", num(*firmware, 3), "", std::nullopt, "",
            "of it " + num(*firmware - *firstRequest, 3) + " s the connect sequence itself");
    row("start-up to the window shown, s", num(at["shown"].wall, 3), "", std::nullopt, "", "");

    // Memory.
    row("resident memory after start-up, MiB", num(static_cast<double>(at["shown"].rss) / 1024, 1),
        "", std::nullopt, "", "");
    if (memoryMinutes > 0) {
        for (const auto& [name, from, to] :
             {std::tuple{"run loop", "memory run from", "memory run"},
              std::tuple{"video loop", "memory video from", "memory video"}}) {
            std::vector<Sample> span;
            const double a = at[from].wall, b = at[to].wall;
            // The first third settles the heap and the caches of a loop just started.
            for (const Sample& s : samples)
                if (s.wall >= a + (b - a) / 3 && s.wall <= b) span.push_back(s);
            const double slope = slopePerMinute(span);
            const std::string figure = std::string("memory slope, ") + name + ", KiB/min";
            const std::string range = num(static_cast<double>(at[from].rss) / 1024, 1) + " -> " +
                                      num(static_cast<double>(at[to].rss) / 1024, 1) + " MiB";
            const auto times =
                requests(sensorLog, std::string(name) == "run loop" ? "CMD_GETRAW" : "CMD_DATA64",
                         std::string(name) == "run loop" ? -1 : 0, simTime(from), simTime(to));
            if (const auto why = deadPhase(statusAt[to], times, simTime(to))) {
                row(figure.c_str(), "FAILED", "", std::nullopt, "<= 1", "dead: " + *why);
                continue;
            }
            row(figure.c_str(), num(slope, 2), "", std::nullopt, "<= 1",
                (slope <= 1.0 ? "meets; " : "misses; ") + range);
        }
    }

    // Where start-up spends its time, from the tool's own marks.
    std::istringstream err(testproc::readFile(dir + "/tool.err"));
    std::string steps;
    for (std::string line; std::getline(err, line);) {
        const auto p = line.find("korvant.startup: ");
        if (p == std::string::npos) continue;
        if (!steps.empty()) steps += "; ";
        steps += line.substr(p + 17);
    }
    if (!steps.empty())
        std::printf("\nstart-up steps (since the program's libraries were loaded): %s\n",
                    steps.c_str());
    std::printf(
        "the simulator's log, the tool's output and its memory over time (memory.csv): %s\n",
        dir.c_str());
    return 0;
}
