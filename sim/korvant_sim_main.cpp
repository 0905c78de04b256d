// korvant-sim: the simulated sensor on a pseudo-terminal, with a control channel on stdin.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvant_version.h"
#include "sim/control.h"
#include "sim/profiles.h"
#include "sim/pty_server.h"

namespace {

// The caller picks the stream: standard output for --help, standard error after an unknown option.
// The closing %s takes the control command summary, whose temporary string lives until fprintf
// returns.
void printUsage(FILE* out) {
    std::fprintf(
        out,
        "Usage: korvant-sim [OPTIONS]\n"
        "Plays a KORVANT sensor on a pseudo-terminal. The first line on standard output\n"
        "is the device path to open (19200 baud, 8N1; any rate works on a pty).\n"
        "\n"
        "Options:\n"
        "  --profile NAME       sensor type (default: default; see --list-profiles)\n"
        "  --params FILE        seed both parameter sets from a parameter file\n"
        "  --log FILE           one line for every request and reply: time in seconds,\n"
        "                       REQ/REP/DROP, command, argument, byte count, hex bytes\n"
        "  --processing-ms N    time between a request's last byte and the reply's\n"
        "                       first byte (default 2)\n"
        "  --no-pace            answer at once instead of at 19200 baud\n"
        "  --frame-gap-ms N     idle time that discards a partial request\n"
        "                       (default: 4 byte times, about 2.1 ms)\n"
        "  --reply-to-writes    answer RAM and EEPROM writes with the stored set\n"
        "  --oscillate          the object swings slowly around its place\n"
        "  --link PATH          also name the device PATH, a symbolic link that is gone\n"
        "                       before the line closes (a hang-up, the end), so that\n"
        "                       nobody following it reaches a later pseudo-terminal\n"
        "  --no-control         ignore standard input; run until SIGINT, SIGTERM or SIGHUP\n"
        "  --list-profiles      print the profile names and exit\n"
        "  --help               this text\n"
        "  --version            print the version and exit\n"
        "\n"
        "%s"
        "\n"
        "It ends cleanly on quit, on SIGINT, SIGTERM or SIGHUP, and at the end of an input\n"
        "that is a pipe or a terminal. Started in the background (`korvant-sim &`) it\n"
        "reads a terminal only while it is in the foreground, and an input that is\n"
        "empty or a file (/dev/null in a script) does not end it.\n",
        sim::controlHelp().c_str());
}

// Reads milliseconds and stores seconds, so "2.5" gives 0.0025. The whole text must be the number:
// "5ms" stops strtod at the m and is refused, as is an empty text. On failure `out` keeps its old
// value, here the default in the options.
bool parseMs(const char* text, double& out) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    double v = std::strtod(text, &end);
    // The range test is negated because every comparison with NaN is false: "nan", which strtod
    // accepts, is refused this way. The upper limit is one hour.
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0 && v <= 3600000.0)) return false;
    out = v / 1000.0;
    return true;
}

// The kind decides two things in main: whether the end of input ends the run, and whether the
// foreground has to be checked before reading.
enum class Input { Terminal, Pipe, Other };

// What standard input is: a terminal, a pipe or socket (someone who can write to us and
// whose going away ends us), or anything else (/dev/null, a file).
Input inputKind() {
    // Asked first because the file mode cannot tell a terminal from /dev/null: both are character
    // devices.
    if (::isatty(STDIN_FILENO)) return Input::Terminal;
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return Input::Other;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return Input::Pipe;
    return Input::Other;
}

// tcgetpgrp fails when standard input is not our controlling terminal. Reading it then raises no
// SIGTTIN, so that case counts as foreground.
bool inForeground() {
    const pid_t group = ::tcgetpgrp(STDIN_FILENO);
    return group < 0 || group == ::getpgrp();
}

// The flush matters when standard output is a pipe: stdio would hold the line in its buffer while
// the program at the other end waits for the device path or a reply.
void writeLine(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// Returns 2 for bad arguments, 1 when the signal descriptor or the server cannot be set up, and 0
// after the main loop, however it ended.
int main(int argc, char** argv) {
    sim::ServerOptions options;
    bool control = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves `i` past it, so the loop does not read it as an
        // option. It is taken whatever it looks like: in "--log --no-pace" the log path is
        // "--no-pace".
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "korvant-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("korvant-sim (KORVANT-Scope) %s\n", korvant::kVersion);
            return 0;
        } else if (a == "--list-profiles") {
            for (const auto& p : sim::sensorProfiles())
                std::printf("%-18s %s\n", p.name.c_str(), p.description.c_str());
            return 0;
        } else if (a == "--profile") {
            options.profile = value("--profile");
        } else if (a == "--params") {
            options.paramsFile = value("--params");
        } else if (a == "--log") {
            options.logPath = value("--log");
        } else if (a == "--link") {
            options.linkPath = value("--link");
        } else if (a == "--processing-ms") {
            if (!parseMs(value("--processing-ms"), options.model.processingTime)) {
                std::fprintf(stderr, "korvant-sim: --processing-ms needs a number of ms >= 0\n");
                return 2;
            }
        } else if (a == "--frame-gap-ms") {
            if (!parseMs(value("--frame-gap-ms"), options.model.frameGap)) {
                std::fprintf(stderr, "korvant-sim: --frame-gap-ms needs a number of ms >= 0\n");
                return 2;
            }
        } else if (a == "--no-pace") {
            options.model.paced = false;
        } else if (a == "--reply-to-writes") {
            options.model.replyToWrites = true;
        } else if (a == "--oscillate") {
            options.oscillate = true;
        } else if (a == "--no-control") {
            control = false;
        } else {
            std::fprintf(stderr, "korvant-sim: unknown option '%s'\n\n", a.c_str());
            printUsage(stderr);
            return 2;
        }
    }

    // A reader of our output that went away must not end us in the middle of a reply.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before the server thread starts, so that only the signalfd sees them.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    // The blocked signals stay pending and make this descriptor readable, so one poll can wait for
    // them and for standard input.
    int sigfd = signalfd(-1, &mask, SFD_CLOEXEC);
    if (sigfd < 0) {
        std::fprintf(stderr, "korvant-sim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    sim::PtyServer server;
    // An empty path is the sign of failure; the reason is then in lastError().
    std::string path = server.start(options);
    if (path.empty()) {
        std::fprintf(stderr, "korvant-sim: %s\n", server.lastError().c_str());
        return 1;
    }
    // Printed before the loop runs any control line, which keeps the path the first line of
    // output.
    writeLine(path);

    const Input input = inputKind();
    std::string pending;
    bool quit = false;
    while (!quit) {
        // A background job that reads its terminal is stopped by SIGTTIN: the terminal is
        // read only while we are in the foreground, looked at again twice a second.
        const bool readTerminal = input != Input::Terminal || inForeground();
        const bool readInput = control && readTerminal;
        struct pollfd fds[2] = {{sigfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // The 500 ms timeout applies only when control is wanted but the terminal belongs to
        // another job, since poll reports no return to the foreground. Otherwise it waits without
        // limit. With one descriptor passed, fds[1].revents stays 0.
        int r = ::poll(fds, readInput ? 2 : 1, control && !readTerminal ? 500 : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break; // SIGINT, SIGTERM, SIGHUP
        // A pipe whose writer has closed can report POLLHUP without POLLIN. It must still lead to
        // the read, which returns 0 and so shows the end of input.
        if (readInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[1024];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0 && errno == EIO && input == Input::Terminal) continue; // left the foreground
            // Read errors not handled above are treated like the end of input.
            if (n <= 0) {
                // The end of a pipe or a terminal is the controller going away; the end of
                // /dev/null or of a file of commands is only the end of what they hold.
                if (input == Input::Pipe || input == Input::Terminal) break;
                // From here on poll watches only the signal descriptor. An exhausted file or
                // /dev/null always polls as readable, so watching it further would keep the loop
                // spinning.
                control = false;
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // A read may end inside a line or bring several. After "faults\nqu" the first line
            // runs and "qu" waits for "it\n". Lines that follow a quit in the same read are not
            // run.
            while (!quit && (nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                sim::ControlResult result;
                // `result` is filled through the reference capture and read right after the call,
                // so the callback has to finish before withModel returns. Printing stays outside
                // it, so a blocked standard output does not hold up the callback.
                server.withModel([&](sim::SensorModel& model, double now) {
                    result = sim::runControlLine(model, line, now);
                });
                // Blank lines and lines starting with # leave the text empty and get no answer.
                // The answer to quit is still printed before the loop ends.
                if (!result.text.empty()) writeLine(result.text);
                quit = result.quit;
            }
            // Control lines are short; endless input without a line end is not kept.
            constexpr std::size_t kMaxControlLine = 64 * 1024;
            // Checked after the complete lines are taken out, so only an unfinished tail counts:
            // 65536 bytes are kept, 65537 are dropped.
            if (pending.size() > kMaxControlLine) {
                pending.clear();
                writeLine("error: control line longer than 64 KiB, ignored");
            }
        }
    }
    // A signal, quit, the end of input and a poll failure all leave the loop to this point, so the
    // server is stopped in each case.
    server.stop();
    ::close(sigfd);
    return 0;
}
