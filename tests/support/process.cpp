/*
 * Forks programs with their stdout on a pipe, reads that pipe against steady-clock deadlines, and
 * reaps each process by its PID. The Child from start() carries the PID and pipe ends through the
 * readers and writeLine() to wait() or stop(). Once wait() has reaped the process it sets pid to
 * -1, so a later wait() or stop() returns at once and cannot signal a reused PID. runToEnd()
 * drains stdout before it waits, because a child blocked on a full pipe would not exit.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testproc {

Child start(const std::vector<std::string>& argv, const std::string& errFile, bool withStdin) {
    int outPipe[2];
    int inPipe[2] = {-1, -1};
    // Close-on-exec, so that a child started meanwhile from another thread keeps no end of
    // them open (dup2 gives the child's own copies without the flag).
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (withStdin && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        if (withStdin) {
            dup2(inPipe[0], STDIN_FILENO);
            close(inPipe[0]);
            close(inPipe[1]);
        } else {
            const int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, STDIN_FILENO);
        }
        if (!errFile.empty()) {
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // When the file cannot be opened, stderr stays the one inherited from the parent.
            if (err >= 0) dup2(err, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a usable path. It returns only on
        // failure, which wait() then reports as exit code 127.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end, or reads of the pipe would never see end of
    // file after the child exits.
    close(outPipe[1]);
    Child c;
    c.pid = pid;
    c.out = outPipe[0];
    if (withStdin) {
        close(inPipe[0]);
        c.in = inPipe[1];
    }
    return c;
}

namespace {
// Appends at most 4096 bytes per call. False covers time-out, end of file and error alike, so
// readAll() polls again to tell them apart.
bool readSome(int fd, std::string& buf, double seconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    char tmp[4096];
    const ssize_t n = read(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
    return true;
}
} // namespace

bool readLine(Child& child, std::string& line, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string buf;
    while (std::chrono::steady_clock::now() < end) {
        // One byte at a time: what follows the line stays for the next read.
        pollfd p{child.out, POLLIN, 0};
        // Waiting in slices of 50 ms brings control back to the deadline check while the child is
        // silent.
        if (poll(&p, 1, 50) <= 0) continue;
        char ch;
        // At end of file an unfinished line is dropped and `line` keeps its former value.
        if (read(child.out, &ch, 1) != 1) return false;
        if (ch == '\n') {
            line = buf;
            return true;
        }
        buf.push_back(ch);
    }
    return false;
}

bool awaitLine(Child& child, const std::string& prefix, double seconds, std::string* got) {
    const auto t0 = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::string line;
    // Each read gets only the time left: with 5 seconds allowed and 2 used, readLine() may wait 3.
    // Lines without the prefix are consumed and lost to later reads.
    while (since() < seconds)
        if (readLine(child, line, seconds - since()) && line.rfind(prefix, 0) == 0) {
            if (got) *got = line;
            return true;
        }
    return false;
}

std::string readAll(Child& child, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string buf;
    while (std::chrono::steady_clock::now() < end) {
        const double left =
            std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (!readSome(child.out, buf, left > 0 ? left : 0)) {
            pollfd p{child.out, POLLIN, 0};
            // A hang-up after a failed read means the write end is closed and the pipe drained, so
            // the loop ends before the deadline.
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) break;
            if (left <= 0) break;
        }
    }
    return buf;
}

int wait(Child& child, double seconds) {
    if (child.pid <= 0) return -1000;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        // WNOHANG keeps the call from blocking, so the deadline is checked about every 20 ms.
        const pid_t r = waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) break;
        if (std::chrono::steady_clock::now() >= end) {
            kill(child.pid, SIGKILL);
            // This wait may block, as SIGKILL cannot be caught or ignored; it collects the process
            // so that no zombie remains.
            waitpid(child.pid, &status, 0);
            child.pid = -1;
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.pid = -1;
    if (child.out >= 0) close(child.out);
    if (child.in >= 0) close(child.in);
    child.out = child.in = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The sign separates the two endings: exit code 3 gives 3, death by SIGTERM (15) gives -15.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -999;
}

void stop(Child& child) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    if (wait(child, 3.0) == -1000) return; // killed by wait
}

void writeLine(Child& child, const std::string& line) {
    const std::string text = line + "\n";
    if (child.in >= 0) {
        const ssize_t n = write(child.in, text.data(), text.size());
        (void)n;
    }
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Run runToEnd(const std::vector<std::string>& argv, const std::string& errFile, double seconds) {
    Child c = start(argv, errFile);
    std::string out = readAll(c, seconds);
    // The child gets up to 10 more seconds to exit, on top of the time spent reading.
    const int code = wait(c, 10);
    return {code, out, readFile(errFile)};
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string writeScript(const std::string& path, const std::string& text) {
    writeFile(path, text);
    return path;
}

} // namespace testproc
