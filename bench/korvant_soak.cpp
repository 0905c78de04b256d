// Soak and load runs of the tool against korvant-sim on a pseudo-terminal: the run loop
// and then the video loop for minutes, counting port losses, unanswered live requests and
// time-outs, and sampling resident memory for its slope.
//
//   korvant_soak TOOL SIMULATOR [--run-minutes M] [--video-minutes M] [--no-pace]
//                [--busy-cores N]
//
// --no-pace answers at once instead of at 19200 baud; --busy-cores starts N CPU-bound
// processes beside the tool (all cores: 0 = none, -1 = one per core).
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "proc_figures.h"
#include "process.h"

namespace {
using benchproc::residentKiB;
using Clock = std::chrono::steady_clock;

// One memory reading. The minutes count from the start of the tool, not of the phase, which suits
// slope() because it looks only at distances from the mean time.
struct Sample {
    double minutes;
    double kib;
};

// Least-squares slope in KiB per minute.
double slope(const std::vector<Sample>& s) {
    // One point has no slope. A phase too short for two samples, or its second half, therefore
    // reports 0.
    if (s.size() < 2) return 0;
    double mx = 0, my = 0;
    for (const Sample& p : s) {
        mx += p.minutes;
        my += p.kib;
    }
    mx /= static_cast<double>(s.size());
    my /= static_cast<double>(s.size());
    // Example: (0, 100), (1, 110), (2, 120) have the means 1 and 110, so num is 10 + 0 + 10 = 20,
    // den is 1 + 0 + 1 = 2, and the slope is 10 KiB per minute.
    double num = 0, den = 0;
    for (const Sample& p : s) {
        num += (p.minutes - mx) * (p.kib - my);
        den += (p.minutes - mx) * (p.minutes - mx);
    }
    // den is 0 when all samples carry the same time, and the division would then have no meaning.
    return den > 0 ? num / den : 0;
}

// Reads the name=number words of one line and passes over words without '='. "req8=120 rep8=119"
// gives two entries, an empty line gives an empty map, and of a repeated name the last value
// stays. Callers must check that a name is there before they read it.
std::map<std::string, long> parseCounters(const std::string& line) {
    std::map<std::string, long> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        const auto eq = w.find('=');
        // The pointer past '=' stays inside the terminated string even when nothing follows it,
        // and atol then yields 0.
        if (eq != std::string::npos) out[w.substr(0, eq)] = std::atol(w.c_str() + eq + 1);
    }
    return out;
}

// Counts the places where the text occurs. The search goes on one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvant_soak TOOL SIMULATOR [--run-minutes M] "
                             "[--video-minutes M] [--no-pace] [--busy-cores N]\n");
        return 2;
    }
    const std::string tool = argv[1];
    const std::string simulator = argv[2];
    double runMinutes = 1, videoMinutes = 1;
    bool noPace = false;
    int busy = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--run-minutes" && i + 1 < argc)
            runMinutes = std::atof(argv[++i]);
        else if (a == "--video-minutes" && i + 1 < argc)
            videoMinutes = std::atof(argv[++i]);
        else if (a == "--no-pace")
            noPace = true;
        else if (a == "--busy-cores" && i + 1 < argc)
            busy = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "korvant_soak: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // A negative count stands for as many busy processes as there are processors online.
    if (busy < 0) busy = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));

    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // string literal.
    char dirTemplate[] = "/tmp/korvant-soak-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::vector<std::string> simArgs{simulator, "--oscillate"};
    if (noPace) simArgs.push_back("--no-pace");
    testproc::Child sim = testproc::start(simArgs, dir + "/sim.err", true);
    std::string device;
    // The first line the simulator prints is the path of its terminal device, which the tool later
    // gets as --port.
    if (!testproc::readLine(sim, device, 10)) {
        std::fprintf(stderr, "korvant-sim did not start\n");
        return 1;
    }

    std::vector<pid_t> hogs;
    for (int i = 0; i < busy; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // volatile forces each store to happen, so the loop cannot be optimised away, and the
            // unsigned counter may wrap. The child never leaves this loop and ends only by the
            // SIGKILL after the soak.
            volatile unsigned long x = 0;
            for (;;) x = x + 1ul;
        }
        hogs.push_back(pid);
    }

    const long runSeconds = std::lround(runMinutes * 60);
    const long videoSeconds = std::lround(videoMinutes * 60);
    // The script holds four get commands, and the read loop below tells the phases apart by
    // counting their answers, so adding or removing a get means changing the counts there. The
    // temporary stream closes at the end of the statement, which puts the whole file on disk
    // before the tool starts.
    std::ofstream(dir + "/session.txt") << "get PANEL.DropDCom\n"
                                        << "click PANEL.BTNRun\n"
                                        << "wait " << runSeconds << "\n"
                                        << "get PANEL.TEXTStatus\n"
                                        << "click PANEL.BTNStop\nwait 0.5\n"
                                        << "get PANEL.TEXTStatus\n"
                                        << "click PANEL.BTNVideo\n"
                                        << "wait " << videoSeconds << "\n"
                                        << "get PANEL.TEXTStatus\n"
                                        << "click PANEL.BTNStop\nwait 0.5\nclose\n";

    // The tool's own serial log counts real and false losses alike.
    setenv("QT_LOGGING_RULES", "korvant.serial.debug=true", 1);
    const auto t0 = Clock::now();
    testproc::Child app = testproc::start(
        {tool, "--port", device, "--script", dir + "/session.txt"}, dir + "/tool.err");
    // The variable is set only around the start of the tool, which inherits it. The simulator and
    // the busy processes were started before and do not have it.
    unsetenv("QT_LOGGING_RULES");

    std::vector<std::string> lines;
    std::vector<Sample> runSamples, videoSamples;
    std::string runCounters;
    int phase = 0; // 0 start-up, 1 run, 2 video
    double phaseStart = 0;
    auto minutesNow = [&] {
        return std::chrono::duration<double>(Clock::now() - t0).count() / 60.0;
    };
    double nextSample = 0;
    for (;;) {
        std::string line;
        // The short time limit wakes the loop while the script sits in a long wait and prints
        // nothing; without it no memory would be sampled in that time.
        const bool got = testproc::readLine(app, line, 2);
        if (got) {
            lines.push_back(line);
            // The first answer comes just before the click on BTNRun, so the run phase is timed
            // from here.
            if (lines.size() == 1) {
                phase = 1;
                phaseStart = minutesNow();
            } else if (lines.size() == 3) {
                // The third answer is the status after the first Stop. The counters are fetched
                // here so that they hold the run phase without the video blocks that follow.
                testproc::writeLine(sim, "counters");
                testproc::readLine(sim, runCounters, 5);
                phase = 2;
                phaseStart = minutesNow();
            }
        } else if (kill(app.pid, 0) != 0) {
            break;
        }
        const double m = minutesNow();
        if (phase > 0 && m >= nextSample) {
            // Ten seconds, in minutes. The time moves on even if the reading below is not kept.
            nextSample = m + 10.0 / 60.0;
            // The first minute of a phase settles caches and chart pools.
            const long kib = residentKiB(app.pid);
            // A reading of 0 means the process is gone. The settling time is a quarter of the
            // phase but at most one minute: a 2 minute run skips 0.5 minutes, a 60 minute run
            // skips 1.
            if (kib > 0 &&
                m - phaseStart >= std::min(1.0, (phase == 1 ? runMinutes : videoMinutes) / 4))
                (phase == 1 ? runSamples : videoSamples).push_back({m, double(kib)});
        }
        // After the fourth answer only Stop, a short wait and close are left in the script, so the
        // rest is waiting for the exit.
        if (lines.size() >= 4) break;
    }
    const int code = testproc::wait(app, 60);
    std::string counters;
    // These totals cover both phases and must be asked for before the simulator is told to quit.
    testproc::writeLine(sim, "counters");
    testproc::readLine(sim, counters, 5);
    testproc::writeLine(sim, "quit");
    testproc::wait(sim, 5);
    // The busy processes never end by themselves, so waiting for them before the kill would block
    // for good.
    for (pid_t p : hogs) kill(p, SIGKILL);
    for (pid_t p : hogs) waitpid(p, nullptr, 0);

    const std::string err = testproc::readFile(dir + "/tool.err");
    const auto run = parseCounters(runCounters);
    const auto all = parseCounters(counters);
    const long runReq = run.count("req8") ? run.at("req8") : 0;
    const long runRep = run.count("rep8") ? run.at("rep8") : 0;
    // Video blocks are the totals at the end less those at the end of the run: 605 less 5 gives
    // 600. A missing name counts as 0.
    const long blocks =
        (all.count("req9") ? all.at("req9") : 0) - (run.count("req9") ? run.at("req9") : 0);
    const long blockReplies =
        (all.count("rep9") ? all.at("rep9") : 0) - (run.count("rep9") ? run.at("rep9") : 0);

    std::printf("KORVANT-Scope soak (%s korvant-sim, %d busy processes): run %.1f min, video "
                "%.1f min\n",
                noPace ? "unpaced" : "paced", busy, runMinutes, videoMinutes);
    std::printf("  exit code                      %d\n", code);
    // The status text starts after "PANEL.TEXTStatus=", which is 17 characters long.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("PANEL.TEXTStatus=", 0) == 0)
            std::printf("  status                         %s\n", lines[i].c_str() + 17);
    std::printf("  port losses (tool's log)       %zu\n", countOf(err, "korvant.serial: lost"));
    std::printf("  run loop exchanges             %ld requests, %ld replies, %.1f /s\n", runReq,
                runRep, static_cast<double>(runReq) / (runMinutes * 60));
    std::printf("  unanswered live requests       %ld (the last one is cut by Stop)\n",
                runReq - runRep);
    std::printf("  video blocks                   %ld requests, %ld replies\n", blocks,
                blockReplies);
    // The second half shows growth that goes on, apart from what fills up once (the
    // bounded status history of a scripted session, caches).
    const auto secondHalf = [](const std::vector<Sample>& v) {
        // With an odd count the middle sample stays in: of five samples the last three are kept.
        return std::vector<Sample>(v.begin() + static_cast<long>(v.size() / 2), v.end());
    };
    for (const auto& [name, v] :
         {std::pair{"run loop  ", &runSamples}, std::pair{"video loop", &videoSamples}})
        std::printf("  resident memory, %s    %.0f KiB at the end, slope %.2f KiB/min, %.2f in "
                    "the second half (%zu samples)\n",
                    name, v->empty() ? 0.0 : v->back().kib, slope(*v), slope(secondHalf(*v)),
                    v->size());
    {
        std::ofstream csv(dir + "/memory.csv");
        csv << "phase,minutes,kib\n";
        for (const Sample& p : runSamples) csv << "run," << p.minutes << ',' << p.kib << '\n';
        for (const Sample& p : videoSamples) csv << "video," << p.minutes << ',' << p.kib << '\n';
    }
    std::printf("  files in %s (memory.csv: the samples)\n", dir.c_str());
    // One open request is accepted, because Stop may cut the exchange under way; two fail the
    // soak. The memory slopes are printed but do not decide the result.
    bool bad = code != 0 || countOf(err, "korvant.serial: lost") > 0 || runReq - runRep > 1;
    for (const std::string& l : lines)
        if (l.find("Timeout") != std::string::npos || l.find(" lost") != std::string::npos)
            bad = true;
    std::printf("  result                         %s\n", bad ? "FAILED" : "ok");
    return bad ? 1 : 0;
}
