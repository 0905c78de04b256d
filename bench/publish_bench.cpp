// korvant-ctl publish under load: N paced simulated sensors through one publisher to a real
// broker to one subscriber. Prints messages per second against the sensors' own live rate,
// the latency from the publisher's reply stamp to the subscriber, the CPU per sensor, and the
// values lost across a broker restart in the middle.
//
//   publish_bench BUILD_DIR [--sensors N] [--seconds S]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mqtt_helpers.h"
#include "process.h"
#include "sim_process.h"
#include "test_paths.h"

using namespace mqtttest;

namespace {

using Clock = std::chrono::steady_clock;

// User plus system CPU seconds a process has used so far, or 0 if its stat file cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name stands in brackets and may itself hold ')' or spaces, so only the last
    // bracket is a sure starting point.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Skipping the bracket and the blank makes v[0] the state, the third field of the file. The
    // user and system times, fields 14 and 15, are then v[11] and v[12].
    std::istringstream in(text.substr(close + 2));
    std::string field;
    std::vector<std::string> v;
    while (in >> field) v.push_back(field);
    if (v.size() < 13) return 0;
    // The times are in clock ticks: 150 and 50 ticks at 100 per second give 2.0 s.
    return (std::stod(v[11]) + std::stod(v[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process and its children (the per-sensor link processes).
std::vector<pid_t> family(pid_t root) {
    // The root comes first, followed by its direct children; processes started by those children
    // are not looked for. If /proc cannot be opened, the root alone is returned.
    std::vector<pid_t> out{root};
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        // Names in /proc that are not numbers turn into 0 and are skipped here.
        if (pid <= 0) continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        // A process may end between the directory entry and the read. Its text is then empty and
        // it is left out.
        if (close == std::string::npos) continue;
        std::istringstream in(text.substr(close + 2));
        std::string state;
        // After the bracket come the state letter and then the parent's id, which decides whether
        // the process belongs to the family.
        pid_t ppid = 0;
        in >> state >> ppid;
        if (ppid == root) out.push_back(pid);
    }
    if (d) closedir(d);
    return out;
}

// CPU time of the processes alive at this moment. The difference of two calls is the time used in
// between only as long as the same children live through both.
double familyCpu(pid_t root) {
    double sum = 0;
    for (const pid_t p : family(root)) sum += cpuSeconds(p);
    return sum;
}

// Takes a copy because it sorts. The position is rounded down: ten values at 0.5 give index 4, 101
// values at 0.99 give index 99, and 1.0 gives the maximum.
double percentile(std::vector<double> v, double p) {
    // Without this, size() - 1 would wrap round to a huge index on an empty list.
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

std::int64_t nowUs() {
    using namespace std::chrono;
    // Wall-clock time, not the steady clock used for durations, since it is compared with the
    // publisher's time stamp.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds since the epoch of "2027-01-03T18:40:12.345Z".
std::int64_t parseIso(const std::string& q) {
    // The value still has its JSON quotes: 24 characters and two quotes make 26, and every
    // position below is one higher than in the bare stamp. Any other length gives 0.
    if (q.size() != 26) return 0;
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
    tm.tm_year = std::atoi(q.substr(1, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(q.substr(6, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(q.substr(9, 2).c_str());
    tm.tm_hour = std::atoi(q.substr(12, 2).c_str());
    tm.tm_min = std::atoi(q.substr(15, 2).c_str());
    tm.tm_sec = std::atoi(q.substr(18, 2).c_str());
    // timegm reads the fields as UTC, as the final Z demands; mktime would shift them by the local
    // time zone.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + std::atoi(q.substr(21, 3).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: publish_bench BUILD_DIR [--sensors N] [--seconds S]\n");
        return 2;
    }
    const std::string build = argv[1];
    int sensors = 16;
    double seconds = 20;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--sensors") sensors = std::atoi(argv[i + 1]);
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    }
    setenv("KORVANT_BUILD_DIR", build.c_str(), 1);
    const std::string dir = testpaths::tempDir();
    const std::string ctl = build + "/src/korvant-ctl";

    std::vector<std::unique_ptr<testproc::SimProcess>> sims;
    for (int i = 0; i < sensors; ++i) {
        sims.push_back(std::make_unique<testproc::SimProcess>(dir, "s" + std::to_string(i)));
        if (sims.back()->device.empty()) {
            std::fprintf(stderr, "korvant-sim did not start\n");
            return 1;
        }
    }
    // The live rate of one sensor alone, through korvant-ctl watch.
    double aloneRate = 0;
    {
        // Measured before the publisher starts, while the first sensor's device is free. The watch
        // has to be over before the publisher opens the same device.
        testproc::Child w =
            testproc::start({ctl, "watch", "--json", "--seconds", "5", "--port", sims[0]->device});
        const std::string out = testproc::readAll(w, 20);
        testproc::wait(w, 10);
        // Each frame is one line, so 70 lines in the 5 seconds are 14.0 frames a second.
        aloneRate = static_cast<double>(std::count(out.begin(), out.end(), '\n')) / 5.0;
    }

    Broker broker(dir);
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", broker.error().c_str());
        return 1;
    }
    std::mutex mutex;
    std::vector<double> latencies;
    std::map<std::string, std::vector<long>> seqs;
    std::size_t counted = 0;
    // Gates only the rate and the latencies. Sequence numbers are collected from the first message
    // to the last, since the loss count spans the whole session.
    bool measuring = false;
    Subscriber::Settings ss;
    ss.port = broker.port();
    ss.topic = "korvant/+/+/+/value";
    Subscriber sub(ss);
    // The subscriber's own thread keeps the messages; latencies are taken as they come, below.
    std::vector<std::string> args = {
        ctl,       "publish",     "--broker", "mqtt://127.0.0.1:" + std::to_string(broker.port()),
        "--spool", dir + "/spool"};
    for (int i = 0; i < sensors; ++i) {
        args.push_back("--sensor");
        args.push_back("s" + std::to_string(i) + "=" + sims[static_cast<std::size_t>(i)]->device);
    }
    testproc::Child pub = testproc::start(args, dir + "/publish-stderr.txt");

    // Index of the first message not yet handled. messages() hands back the whole list each time,
    // and this keeps a message from being counted twice.
    std::size_t seen = 0;
    const auto drainNew = [&] {
        const std::vector<Message> all = sub.messages();
        // Taken once per round, after the list was fetched, so messages found together share one
        // arrival time.
        const std::int64_t now = nowUs();
        std::lock_guard<std::mutex> lock(mutex);
        for (; seen < all.size(); ++seen) {
            const Message& m = all[seen];
            // The topic without its last level is the key of a sensor: korvant/a/b/c/value becomes
            // korvant/a/b/c.
            const std::string id = m.topic.substr(0, m.topic.rfind('/'));
            seqs[id].push_back(std::atol(Field(m.payload, "seq").c_str()));
            if (measuring) {
                ++counted;
                // The stamp is in whole milliseconds: up to 1 ms more than the real latency.
                latencies.push_back(static_cast<double>(now) / 1000.0 -
                                    static_cast<double>(parseIso(Field(m.payload, "t"))));
            }
        }
    };
    // Polled often, so that the arrival time is that of the message within a millisecond.
    const auto spin = [&](double s) {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(s * 1000));
        while (Clock::now() < end) {
            drainNew();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    // Every sensor online and past its connect sequence (whose exchanges hold up the others).
    for (int i = 0; i < 120; ++i) {
        // Up to 120 rounds of half a second, so a minute at most. The bench then goes on with the
        // sensors that answered, and the last line of the report shows how many.
        spin(0.5);
        // Locked only after spin has returned: drainNew takes the same mutex, which is not
        // recursive, and would hang if it were held here.
        std::lock_guard<std::mutex> lock(mutex);
        if (seqs.size() == static_cast<std::size_t>(sensors)) break;
    }
    spin(3);
    measuring = true;
    // The CPU baseline and the start time are read next to each other so that both cover the same
    // stretch.
    const double cpu0 = familyCpu(pub.pid);
    const auto t0 = Clock::now();
    spin(seconds);
    // The time really spent, because the last round of spin runs a little past the time asked for.
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = familyCpu(pub.pid) - cpu0;
    // Switched off before the broker stops, so that values held up by the outage do not enter the
    // latencies.
    measuring = false;
    const double rate = static_cast<double>(counted) / elapsed;

    // The broker restarts in the middle of a run.
    spin(2);
    broker.stop();
    spin(3);
    if (!broker.start()) {
        std::fprintf(stderr, "%s\n", broker.error().c_str());
        return 1;
    }
    spin(10);
    ::kill(pub.pid, SIGTERM);
    testproc::wait(pub, 20);
    // Collects what the publisher sent while it was ending, before the numbers are added up.
    spin(2);

    long lost = 0, repeats = 0, total = 0;
    for (const auto& [id, s] : seqs) {
        // Sorted as a copy, because Complete is given the numbers in order of arrival.
        std::vector<long> sorted = s;
        std::sort(sorted.begin(), sorted.end());
        // Example: 5, 6, 6, 8 has one repeat and leaves 5, 6, 8. The span 8 - 5 + 1 = 4 less three
        // values makes one lost. Only gaps between the first and last number received can show up
        // this way.
        const auto last = std::unique(sorted.begin(), sorted.end());
        repeats += static_cast<long>(sorted.end() - last);
        sorted.erase(last, sorted.end());
        if (!sorted.empty())
            lost += sorted.back() - sorted.front() + 1 - static_cast<long>(sorted.size());
        total += static_cast<long>(sorted.size());
        std::string why;
        if (!Complete(s, why)) std::printf("  %s: %s\n", id.c_str(), why.c_str());
    }
    std::printf("sensors                      %d (paced korvant-sim)\n", sensors);
    std::printf("one sensor alone (watch)     %.1f frames/s\n", aloneRate);
    std::printf("published, received          %.1f messages/s = %.1f per sensor (%.3f of alone)\n",
                rate, rate / sensors, rate / sensors / aloneRate);
    std::printf("latency stamp -> subscriber  median %.2f ms, p99 %.2f ms, max %.2f ms (%zu)\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0),
                latencies.size());
    // Example: 2 s of CPU in 20 s are 10 % of a core, or 0.625 % for each of 16 sensors.
    std::printf("CPU, publisher + links       %.2f %% of a core = %.3f %% per sensor\n",
                100 * cpu / elapsed, 100 * cpu / elapsed / sensors);
    std::printf("broker restart               %ld values, %ld lost, %ld repeated (%zu sensors)\n",
                total, lost, repeats, seqs.size());
    // Only lost values fail the bench. Repeats, rate, latency and CPU are reported without a
    // limit.
    return lost == 0 ? 0 : 1;
}
