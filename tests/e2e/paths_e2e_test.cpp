// Every path the programs read or write, given as each kind of bad path: a named pipe, a
// device, a folder, a symbolic link to each, a file without end, a path too long, a
// read-only folder and a full disk. Each case is refused with a text that names the path and
// says why, within the time-out (nothing waits on a pipe), with the exit code of a refusal,
// and whatever was there is left as it was.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

enum class Kind {
    Fifo,
    Device,
    Folder,
    LinkToFifo,
    LinkToDevice,
    LinkToFolder,
    Endless,
    TooLong,
    ReadOnlyFolder,
    FullDisk,
};

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Fifo:
        return "named pipe";
    case Kind::Device:
        return "device";
    case Kind::Folder:
        return "folder";
    case Kind::LinkToFifo:
        return "link to a named pipe";
    case Kind::LinkToDevice:
        return "link to a device";
    case Kind::LinkToFolder:
        return "link to a folder";
    case Kind::Endless:
        return "file without end";
    case Kind::TooLong:
        return "path too long";
    case Kind::ReadOnlyFolder:
        return "read-only folder";
    case Kind::FullDisk:
        return "full disk";
    }
    return "?";
}

const std::vector<Kind> kInputKinds = {Kind::Fifo,       Kind::Device,       Kind::Folder,
                                       Kind::LinkToFifo, Kind::LinkToDevice, Kind::LinkToFolder,
                                       Kind::Endless,    Kind::TooLong};
const std::vector<Kind> kOutputKinds = {Kind::Fifo,       Kind::Device,         Kind::Folder,
                                        Kind::LinkToFifo, Kind::LinkToDevice,   Kind::LinkToFolder,
                                        Kind::TooLong,    Kind::ReadOnlyFolder, Kind::FullDisk};

// What was there before: for a settings file, settings.
std::string oldContent(const std::string& suffix) {
    return suffix == ".ini" ? "[window]\npage=PARA1\n" : "what was there before\n";
}

bool root() {
    return ::geteuid() == 0;
}

// A small file system of the case's own, where this process may mount one.
bool mountTmpfs(const std::string& dir, const char* options) {
    fs::create_directories(dir);
    return root() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
}

// What a case needs: its path, and what must be there afterwards.
struct Place {
    std::string dir;
    std::string path;
    std::string mount;               // unmounted at the end
    bool limitFileSize = false;      // no tmpfs: the program runs with a file-size limit of 0
    std::function<void()> unchanged; // asserts that what was there is as it was
};

std::string kindOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "chardev";
    if (S_ISDIR(st.st_mode)) return "dir";
    return "file";
}

Place makePlace(Kind kind, bool input, const std::string& suffix) {
    Place p;
    p.dir = testpaths::tempDir();
    const std::string name = p.dir + "/target" + suffix;
    const std::string device = input ? "/dev/zero" : "/dev/null";
    const auto stays = [](const std::string& path, const std::string& what) {
        return [path, what] { EXPECT_EQ(kindOf(path), what) << path; };
    };
    switch (kind) {
    case Kind::Fifo:
        EXPECT_EQ(::mkfifo(name.c_str(), 0644), 0);
        p.path = name;
        p.unchanged = stays(name, "fifo");
        break;
    case Kind::Device:
        p.path = device;
        p.unchanged = stays(device, "chardev");
        break;
    case Kind::Folder:
        fs::create_directories(name);
        p.path = name;
        p.unchanged = [name] {
            EXPECT_EQ(kindOf(name), "dir");
            EXPECT_TRUE(fs::is_empty(name)) << name;
        };
        break;
    case Kind::LinkToFifo:
    case Kind::LinkToDevice:
    case Kind::LinkToFolder: {
        const std::string target = kind == Kind::LinkToFifo     ? p.dir + "/fifo"
                                   : kind == Kind::LinkToDevice ? device
                                                                : p.dir + "/folder";
        if (kind == Kind::LinkToFifo) {
            EXPECT_EQ(::mkfifo(target.c_str(), 0644), 0);
        }
        if (kind == Kind::LinkToFolder) fs::create_directories(target);
        fs::create_symlink(target, name);
        p.path = name;
        const std::string what = kind == Kind::LinkToFifo     ? "fifo"
                                 : kind == Kind::LinkToDevice ? "chardev"
                                                              : "dir";
        p.unchanged = [name, target, what] {
            EXPECT_EQ(kindOf(name), "link");
            EXPECT_EQ(kindOf(target), what) << target;
        };
        break;
    }
    case Kind::Endless: {
        // Sparse: larger than any limit, and no disk taken.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, 600LL * 1024 * 1024), 0);
        ::close(fd);
        p.path = name;
        p.unchanged = [name] { EXPECT_EQ(fs::file_size(name), 600ULL * 1024 * 1024); };
        break;
    }
    case Kind::TooLong: {
        std::string path = p.dir;
        while (path.size() < 4200) path += "/" + std::string(200, 'd');
        p.path = path + "/target" + suffix;
        p.unchanged = [] {};
        break;
    }
    case Kind::ReadOnlyFolder:
    case Kind::FullDisk: {
        const std::string mount = p.dir + "/disk";
        const bool full = kind == Kind::FullDisk;
        if (mountTmpfs(mount, "size=256k")) {
            p.mount = mount;
        } else {
            fs::create_directories(mount);
            p.limitFileSize = full;
        }
        const std::string old = mount + "/old" + suffix;
        testproc::writeFile(old, oldContent(suffix));
        if (full && !p.mount.empty()) {
            // Filled to the last block: not one more byte goes onto it.
            const int fd = ::open((mount + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
            const std::string block(4096, 'x');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            while (::write(fd, block.data(), 1) > 0) {
            }
            ::close(fd);
        }
        if (!full) {
            if (!p.mount.empty())
                EXPECT_EQ(
                    ::mount("tmpfs", mount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"),
                    0)
                    << std::strerror(errno);
            else
                fs::permissions(mount, fs::perms::owner_read | fs::perms::owner_exec);
        }
        p.path = old;
        p.unchanged = [old, mount, suffix] {
            EXPECT_EQ(testproc::readFile(old), oldContent(suffix)) << old;
            for (const auto& e : fs::directory_iterator(mount)) {
                const std::string n = e.path().filename().string();
                EXPECT_TRUE(n == "old" + e.path().extension().string() || n == "filler")
                    << "left behind: " << e.path();
            }
        };
        break;
    }
    }
    return p;
}

// Texts a refusal of each kind gives; any one of them will do.
std::vector<std::string> reasonsFor(Kind kind, bool arrayFile) {
    switch (kind) {
    case Kind::Fifo:
    case Kind::LinkToFifo:
        return {arrayFile ? "not a regular file" : "it is a named pipe"};
    case Kind::Device:
    case Kind::LinkToDevice:
        return {arrayFile ? "not a regular file" : "it is a device"};
    case Kind::Folder:
    case Kind::LinkToFolder:
        return {arrayFile ? "not a regular file" : "it is a folder", "a folder, not a file"};
    case Kind::Endless:
        return {"larger than"};
    case Kind::TooLong:
        return {"File name too long", "longer than 4095 bytes", "no more than 4095 can be used"};
    case Kind::ReadOnlyFolder:
        return {"Read-only file system", "Permission denied", "cannot create the file"};
    case Kind::FullDisk:
        return {"No space left on device", "File too large", "did not take the whole file"};
    }
    return {};
}

struct Result {
    int code = 0;
    std::string text; // standard output and error, and the status line where one is shown
};

std::string tool(const std::string& name) {
    return testpaths::buildDir() + (name == "korvant-sim" ? "/sim/" : "/src/") + name;
}

// A program started for a case; collected once the cases of its batch are all started.
struct Started {
    testproc::Child child;
    std::string errPath;
    std::string dump; // a scripted session's last step writes the panels here
};

Started run(std::vector<std::string> argv, const Place& place, const std::string& dump = {}) {
    if (place.limitFileSize) {
        // Error output goes through the pipe, which the limit does not reach.
        argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -f 0 && exec \"$@\" 2>&1", "sh"});
    }
    Started s;
    s.errPath = place.dir + "/stderr.txt";
    s.dump = dump;
    s.child = testproc::start(argv, s.errPath);
    return s;
}

Result collect(Started& s) {
    Result r;
    r.text = testproc::readAll(s.child, 120);
    r.code = testproc::wait(s.child, 15);
    r.text += testproc::readFile(s.errPath);
    if (!s.dump.empty()) {
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(s.dump))).object();
        r.text += "\nstatus: " + o.value("status").toString().toStdString();
    }
    return r;
}

std::string writeScript(const Place& place, const std::string& text) {
    const std::string path = place.dir + "/session.txt";
    testproc::writeFile(path, text);
    return path;
}

// A scripted session whose last step dumps the panels; the status line is added to the text.
Started runSession(const Place& place, const std::string& steps) {
    const std::string dump = place.dir + "/dump.json";
    return run({tool("korvant-scope"), "--script",
                writeScript(place, steps + "dump " + dump + "\nclose\n")},
               place, dump);
}

struct Use {
    const char* name;
    bool input;
    std::vector<Kind> kinds;
    int refusedCode;    // exit code of a refusal
    const char* suffix; // ending of the path's name
    bool arrayFile;     // a parameter file: the refusals of Send to File and Get from File
    const char* says;   // text before the path
    std::function<Started(const Place&)> run;
};

std::vector<Use> uses() {
    const auto scope = [](std::vector<std::string> args) {
        args.insert(args.begin(), tool("korvant-scope"));
        return args;
    };
    // A name must end in .csv or .png: a device is reached through a link.
    std::vector<Kind> exportKinds = kOutputKinds;
    exportKinds.erase(std::find(exportKinds.begin(), exportKinds.end(), Kind::Device));
    // Written line by line as they go: a full disk stops them on a whole line (tested with
    // the log and the recording), it does not refuse their start.
    std::vector<Kind> streamKinds = kOutputKinds;
    streamKinds.pop_back();
    // A file dialog adds the ending to a name without one (/dev/null would become
    // /dev/null.csv): a device is reached through a link there.
    std::vector<Kind> dialogKinds = exportKinds;
    std::vector<Kind> dialogStreamKinds = streamKinds;
    dialogStreamKinds.erase(
        std::find(dialogStreamKinds.begin(), dialogStreamKinds.end(), Kind::Device));
    return {
        {"--script", true, kInputKinds, 2, ".txt", false, "script ",
         [=](const Place& p) {
             return run(scope({"--script", p.path}), p);
         }},
        {"--replay", true, kInputKinds, 2, ".txt", false, "cannot replay ",
         [=](const Place& p) {
             return run(scope({"--replay", p.path}), p);
         }},
        {"--settings (read)", true, kInputKinds, 0, ".ini", false, "remembered settings not used: ",
         [=](const Place& p) {
             return run(scope({"--settings", p.path, "--script", writeScript(p, "close\n")}), p);
         }},
        {"korvant-ctl send --file", true, kInputKinds, 2, ".cfg", true, "korvant-ctl: ",
         [](const Place& p) {
             return run({tool("korvant-ctl"), "send", "--demo", p.path, "--to", "ram"}, p);
         }},
        {"korvant-ctl diff", true, kInputKinds, 2, ".cfg", true, "korvant-ctl: ",
         [](const Place& p) {
             return run({tool("korvant-ctl"), "diff", "ram", p.path, "--demo"}, p);
         }},
        {"korvant-sim --params", true, kInputKinds, 1, ".cfg", false, "korvant-sim: ",
         [](const Place& p) {
             return run({tool("korvant-sim"), "--params", p.path}, p);
         }},
        {"--record", false, streamKinds, 2, ".txt", false, "cannot record to ",
         [=](const Place& p) {
             return run(
                 scope({"--demo", "--record", p.path, "--script", writeScript(p, "close\n")}), p);
         }},
        {"--settings (write)",
         false,
         {Kind::ReadOnlyFolder, Kind::FullDisk},
         0,
         ".ini",
         false,
         "settings not saved: ",
         [=](const Place& p) {
             return run(scope({"--settings", p.path, "--script",
                               writeScript(p, "click PANEL.TOGGBTN_Para2\nclose\n")}),
                        p);
         }},
        {"dump", false, kOutputKinds, 2, ".json", false, "cannot write ",
         [=](const Place& p) {
             return run(scope({"--script", writeScript(p, "dump " + p.path + "\nclose\n")}), p);
         }},
        {"screenshot", false, kOutputKinds, 2, ".png", false, "cannot write ",
         [=](const Place& p) {
             return run(scope({"--script", writeScript(p, "screenshot " + p.path + "\nclose\n")}),
                        p);
         }},
        {"export (CSV)", false, exportKinds, 2, ".csv", false, "cannot write ",
         [=](const Place& p) {
             return run(scope({"--script",
                               writeScript(p, "export PANEL.GRAPHVideo " + p.path + "\nclose\n")}),
                        p);
         }},
        {"export (PNG)", false, exportKinds, 2, ".png", false, "cannot write ",
         [=](const Place& p) {
             return run(scope({"--script",
                               writeScript(p, "export PANEL.STRIPRaw " + p.path + "\nclose\n")}),
                        p);
         }},
        {"the measurement log", false, dialogStreamKinds, 0, ".csv", false, "",
         [](const Place& p) {
             return runSession(p, "click PANEL.TOGGBTN_Data\nanswer-popup yes\nanswer-file " +
                                      p.path + "\nclick DATA.BTNLogStart\n");
         }},
        {"Save video line", false, dialogKinds, 0, ".csv", false, "",
         [](const Place& p) {
             return runSession(p, "click PANEL.TOGGBTN_Data\nanswer-popup yes\nanswer-file " +
                                      p.path + "\nclick DATA.BTNSaveVideoLine\n");
         }},
        // Its status texts name no path: "Parameter file not written: not a regular file".
        {"Send to File", false, dialogKinds, 0, ".cfg", true, nullptr,
         [](const Place& p) {
             return runSession(p, "set PANEL.RBTFile 1\nanswer-popup yes\nanswer-file " + p.path +
                                      "\nclick PANEL.BTNSend\n");
         }},
        {"korvant-ctl get -o", false, kOutputKinds, 2, ".cfg", true, "korvant-ctl: ",
         [](const Place& p) {
             return run({tool("korvant-ctl"), "get", "--demo", "--from", "ram", "-o", p.path}, p);
         }},
        {"korvant-sim --log", false, streamKinds, 1, ".log", false, "korvant-sim: ",
         [](const Place& p) {
             return run({tool("korvant-sim"), "--log", p.path}, p);
         }},
    };
}

struct Case {
    const Use* use;
    Kind kind;
};

std::string caseName(const Case& c) {
    return std::string(c.use->name) + " on a " + kindName(c.kind);
}

void expectRefused(const Case& c, const Place& place, const Result& r) {
    EXPECT_EQ(r.code, c.use->refusedCode) << r.text;
    // The path is named (a path too long only by its start: status lines are short).
    const std::string named = place.path.substr(0, std::min<std::size_t>(place.path.size(), 60));
    if (c.use->says) {
        EXPECT_NE(r.text.find(std::string(c.use->says) + named), std::string::npos)
            << "no '" << c.use->says << named << "...' in:\n"
            << r.text;
    }
    bool why = false;
    for (const std::string& reason : reasonsFor(c.kind, c.use->arrayFile))
        why = why || r.text.find(reason) != std::string::npos;
    EXPECT_TRUE(why) << "no reason for a " << kindName(c.kind) << " in:\n" << r.text;
    for (const char* success : {"Video line saved", "Logging to", "Recording the line to"})
        EXPECT_EQ(r.text.find(success), std::string::npos) << r.text;
    place.unchanged();
    if (!place.mount.empty()) {
        EXPECT_EQ(::umount(place.mount.c_str()), 0) << place.mount;
    }
}

std::vector<Case> allCases() {
    static const std::vector<Use> all = uses();
    std::vector<Case> cases;
    for (const Use& u : all)
        for (Kind k : u.kinds) cases.push_back({&u, k});
    return cases;
}

// The programs mostly wait for their turn on the event loop: a batch runs side by side.
constexpr std::size_t kAtOnce = 8;

TEST(BadPath, EveryKindOnEveryPathIsRefusedWithItsNameAndWhyAndLeftAsItWas) {
    const std::vector<Case> cases = allCases();
    for (std::size_t first = 0; first < cases.size(); first += kAtOnce) {
        const std::size_t end = std::min(cases.size(), first + kAtOnce);
        std::vector<Place> places;
        std::vector<Started> started;
        for (std::size_t i = first; i < end; ++i) {
            places.push_back(makePlace(cases[i].kind, cases[i].use->input, cases[i].use->suffix));
            started.push_back(cases[i].use->run(places.back()));
        }
        for (std::size_t i = first; i < end; ++i) {
            SCOPED_TRACE(caseName(cases[i]));
            const Result r = collect(started[i - first]);
            expectRefused(cases[i], places[i - first], r);
        }
    }
}

// A long path that Linux opens (over 1024 bytes, under 4096) is written like any other.
TEST(LongPath, ChosenInAFileDialogIsWritten) {
    std::string dir = testpaths::tempDir();
    while (dir.size() < 2000) dir += "/" + std::string(100, 'l');
    fs::create_directories(dir);
    Place place;
    place.dir = testpaths::tempDir();
    for (const char* button : {"DATA.BTNSaveVideoLine", "DATA.BTNLogStart"}) {
        const std::string path = dir + "/" + std::string(button).substr(5) + ".csv";
        Started s = runSession(place, std::string("click PANEL.TOGGBTN_Data\nanswer-file ") + path +
                                          "\nclick " + button + "\n");
        const Result r = collect(s);
        EXPECT_EQ(r.code, 0) << r.text;
        EXPECT_TRUE(fs::is_regular_file(path)) << r.text;
        EXPECT_NE(r.text.find(path), std::string::npos) << r.text;
    }
}

} // namespace

namespace {

Result runNow(const std::vector<std::string>& argv, const Place& place) {
    Started s = run(argv, place);
    return collect(s);
}

// A port that is no serial port says what the path is, in korvant-ctl and in the status line.
TEST(BadPort, SaysWhatThePathIs) {
    Place place;
    place.dir = testpaths::tempDir();
    const std::string fifo = place.dir + "/fifo", plain = place.dir + "/plain",
                      folder = place.dir + "/folder";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    testproc::writeFile(plain, "not a port\n");
    fs::create_directories(folder);
    const struct {
        std::string path;
        const char* what;
    } cases[] = {
        {fifo, "it is a named pipe, not a serial port"},
        {plain, "it is a plain file, not a serial port"},
        {folder, "it is a folder, not a serial port"},
        {"/dev/zero", "it is a device, but not a serial port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result ctl = runNow({tool("korvant-ctl"), "info", "--port", c.path}, place);
        EXPECT_EQ(ctl.code, 4) << ctl.text;
        EXPECT_NE(ctl.text.find("korvant-ctl: cannot open " + c.path + ": " + c.what),
                  std::string::npos)
            << ctl.text;
        Started s = run({tool("korvant-scope"), "--port", c.path, "--script",
                         writeScript(place, "dump " + place.dir + "/dump.json\nclose\n")},
                        place, place.dir + "/dump.json");
        const Result scope = collect(s);
        EXPECT_EQ(scope.code, 0) << scope.text;
        EXPECT_NE(scope.text.find("status: Unknown system error: " + c.path + ": " + c.what),
                  std::string::npos)
            << scope.text;
    }
    EXPECT_EQ(kindOf(fifo), "fifo");
    EXPECT_EQ(testproc::readFile(plain), "not a port\n");
}

// A file that is not wholly a settings file stays byte for byte as it was, and is said.
TEST(SettingsFile, ThatIsNoSettingsFileStaysByteForByte) {
    std::string random(4096, '\0');
    unsigned v = 12345;
    for (char& ch : random) ch = static_cast<char>((v = v * 1103515245 + 12345) >> 16);
    const struct {
        const char* what;
        std::string text;
        const char* why;
    } cases[] = {
        {"random bytes", random, "is no settings file"},
        {"a shell script", "#!/bin/sh\nPORT=/dev/ttyS0\nexec korvant-scope --port \"$PORT\"\n",
         "is no settings file (line 1: no key=value)"},
        {"JSON", "{\n  \"port\": {\"device\": \"/dev/ttyS0\"}\n}\n", "is no settings file"},
        {"a measurement log", "# KORVANT-Scope measurement log\ntime,position\n0.1,5\n",
         "is no settings file (line 1: no key=value)"},
        {"a copy of passwd", "root:x:0:0:root:/root:/bin/bash\n", "is no settings file"},
        {"one stray line", "[window]\npage=PARA1\nleft over from an editor\n",
         "is no settings file (line 3: no key=value)"},
        {"hundreds of MB", std::string(), "is no settings file (it is larger than 1 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        place.dir = testpaths::tempDir();
        const std::string path = place.dir + "/settings.ini";
        if (c.text.empty()) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 300LL * 1024 * 1024), 0);
            ::close(fd);
        } else {
            testproc::writeFile(path, c.text);
        }
        const Result r = runNow({tool("korvant-scope"), "--settings", path, "--script",
                                 writeScript(place, "click PANEL.TOGGBTN_Para2\nclose\n")},
                                place);
        EXPECT_EQ(r.code, 0) << r.text;
        EXPECT_NE(r.text.find("remembered settings not used: " + path + " " + c.why),
                  std::string::npos)
            << r.text;
        if (c.text.empty())
            EXPECT_EQ(fs::file_size(path), 300ULL * 1024 * 1024);
        else
            EXPECT_EQ(testproc::readFile(path), c.text);
    }
}

// Standard output that cannot take what korvant-ctl writes: status 2 and one line saying
// why; a reader that went away ends it quietly by SIGPIPE, as before.
TEST(CtlOutput, ThatCannotBeWrittenIsAFailure) {
    Place place;
    place.dir = testpaths::tempDir();
    const std::vector<std::vector<std::string>> commands = {
        {"watch", "--demo", "--count", "3"},
        {"get", "--demo", "--from", "ram"},
        {"info", "--demo"},
        {"video", "--demo"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        std::string line = "\"" + tool("korvant-ctl") + "\"";
        for (const auto& a : args) line += " " + a;
        const struct {
            std::string shell;
            const char* why;
        } outs[] = {
            {line + " > /dev/full", "No space left on device"},
            // Appended to a file already at the limit: the port's lock file still fits.
            {"ulimit -f 1; " + line + " >> " + place.dir + "/full.txt", "File too large"},
        };
        for (const auto& o : outs) {
            SCOPED_TRACE(o.shell);
            testproc::writeFile(place.dir + "/full.txt", std::string(512, 'x'));
            const Result r = runNow({"/bin/sh", "-c", o.shell}, place);
            EXPECT_EQ(r.code, 2) << r.text;
            EXPECT_EQ(r.text, std::string("korvant-ctl: cannot write the output: ") + o.why + "\n");
        }
    }
    // The shell reports the status of the pipe's first program.
    const Result piped = runNow({"/bin/bash", "-c",
                                 "\"" + tool("korvant-ctl") +
                                     "\" watch --demo | head -c 1 >/dev/null; "
                                     "echo status ${PIPESTATUS[0]}"},
                                place);
    EXPECT_EQ(piped.text, "status 141\n");
}

// A script is bounded: a line of a length no person types is refused with its number.
TEST(ScriptFile, WithALineTooLongIsRefused) {
    Place place;
    place.dir = testpaths::tempDir();
    const std::string path =
        writeScript(place, "wait 0\nset PANEL.NEDITEdgeLeft " + std::string(100000, '1') + "\n");
    const Result r = runNow({tool("korvant-scope"), "--script", path}, place);
    EXPECT_EQ(r.code, 2) << r.text;
    EXPECT_NE(r.text.find("script " + path + ": cannot read it: line 2 is longer than 64 KiB"),
              std::string::npos)
        << r.text;
}

} // namespace
