// The Debian package as a user gets it: made by CPack from this build tree, unpacked into a
// scratch root with dpkg -x, and the installed program run from there. It finds its panel
// file in the installed data directory and connects to its simulated sensor.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

// What a finished child process leaves behind: the result of testproc::wait and the text read from
// it beforehand. Error text is not in here; callers that want it read the error file they named.
struct Outcome {
    int code;
    std::string out;
};

// The output is read before the wait, because a child that fills its output pipe blocks until
// someone reads, and a wait placed first would then sit out its limit. `seconds` bounds the
// reading while the wait gets a fixed 10, so slow tools pass a larger `seconds`, as the cpack and
// lintian calls do with 90.
Outcome run(const std::vector<std::string>& argv, const std::string& errFile, double seconds = 60) {
    testproc::Child c = testproc::start(argv, errFile);
    std::string out = testproc::readAll(c, seconds);
    return {testproc::wait(c, 10), out};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One package for all tests of this file: making it is the slow part.
class DebianPackage : public ::testing::Test {
  protected:
    // Runs once, before the first test, and stores results in the static members without asserting
    // on them. SetUp then checks them before each test, so a failed build shows up with its log in
    // each test that needed the package.
    static void SetUpTestSuite() {
        dir_ = new std::string(testpaths::tempDir());
        const std::string err = *dir_ + "/cpack.txt";
        const Outcome made =
            run({KORVANT_CPACK, "--config", KORVANT_CPACK_CONFIG, "-B", *dir_ + "/out"}, err, 90);
        madeCode_ = made.code;
        // Standard output and error text are joined, since the reason for a failed build may be in
        // either of them.
        madeLog_ = made.out + testproc::readFile(err);
        const std::string deb = package();
        // dpkg -x extracts the files without installing them, so it leaves the system's package
        // database alone. With no package to unpack, unpackCode_ keeps its -1.
        if (madeCode_ == 0 && fs::exists(deb))
            unpackCode_ = run({KORVANT_DPKG, "-x", deb, root()}, *dir_ + "/dpkg.txt").code;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the bodies may use root()
    // and package() unchecked. The order follows the work (build, file, unpack), and the message
    // belongs to the earliest step that failed.
    void SetUp() override {
        ASSERT_EQ(madeCode_, 0) << madeLog_;
        ASSERT_TRUE(fs::exists(package())) << madeLog_;
        ASSERT_EQ(unpackCode_, 0) << testproc::readFile(*dir_ + "/dpkg.txt");
    }

    // KORVANT_DEB_NAME has to be a string literal, because it is joined to "/out/" at compile
    // time. The "out" directory must match the one given to cpack with -B.
    static std::string package() { return *dir_ + "/out/" KORVANT_DEB_NAME; }
    static std::string root() { return *dir_ + "/root"; }
    // Asked for a single field, dpkg-deb prints the bare value and a newline, which is why
    // expected values end in "\n". The exit code is dropped, so a failure shows as text that does
    // not match.
    static std::string field(const std::string& name) {
        return run({KORVANT_DPKG_DEB, "-f", package(), name}, *dir_ + "/field.txt").out;
    }

    // Must be set before package(), root() or field() is called, as they dereference it.
    static std::string* dir_;
    static int madeCode_;
    static int unpackCode_;
    static std::string madeLog_;
};

std::string* DebianPackage::dir_ = nullptr;
// -1 stands for "not run yet", so a step that was not reached cannot pass for exit status 0.
int DebianPackage::madeCode_ = -1;
int DebianPackage::unpackCode_ = -1;
std::string DebianPackage::madeLog_;

} // namespace

TEST_F(DebianPackage, IsNamedAfterItsVersionAndArchitectureAndNamesWhatItNeeds) {
    EXPECT_EQ(field("Package"), "korvant-scope\n");
    EXPECT_EQ(field("Version"), KORVANT_VERSION "\n");
    // Ends with the newline dpkg-deb prints, which the substr below cuts off: "amd64\n" has 6
    // characters, 5 are kept, and the file name must then contain "_<version>_amd64.deb". Empty
    // text makes size() - 1 wrap round, which substr clips, so the check fails instead of
    // throwing.
    const std::string arch = field("Architecture");
    EXPECT_TRUE(contains(KORVANT_DEB_NAME,
                         "_" KORVANT_VERSION "_" + arch.substr(0, arch.size() - 1) + ".deb"))
        << KORVANT_DEB_NAME << " " << arch;
    const std::string depends = field("Depends");
    // These are substring matches, so a version bound after the name, or a suffix such as in
    // "libqt6widgets6t64", still passes.
    for (const char* lib : {"libqt6widgets6", "libqt6serialport6", "libqt6charts6",
                            "libqt6uitools6", "qt6-qpa-plugins", "libc6"})
        EXPECT_TRUE(contains(depends, lib)) << lib << " missing in: " << depends;
    EXPECT_TRUE(contains(field("Description"), "dialout"));
}

TEST_F(DebianPackage, HoldsTheProgramsTheirDataTheMenuEntryAndTheManualPages) {
    const char* files[] = {
        "/usr/bin/korvant-scope",
        "/usr/bin/korvant-sim",
        "/usr/share/korvant-scope/KORVANTScopeV301.ui",
        "/usr/share/korvant-scope/ob.bmp",
        "/usr/share/applications/org.korvant.scope.desktop",
        "/usr/share/icons/hicolor/scalable/apps/korvant-scope.svg",
        "/usr/share/metainfo/org.korvant.scope.metainfo.xml",
        "/usr/share/man/man1/korvant-scope.1.gz",
        "/usr/share/man/man1/korvant-sim.1.gz",
        "/usr/share/doc/korvant-scope/README.Debian",
        "/usr/share/doc/korvant-scope/copyright",
        "/usr/share/doc/korvant-scope/changelog.gz",
        "/usr/share/man/man1/korvant-ctl.1.gz",
        "/usr/bin/korvant-ctl",
    };
    // The paths are joined as strings on purpose: with fs::path, operator/ would drop the scratch
    // root because `f` is absolute, and the test would look at the host's own /usr.
    for (const char* f : files) EXPECT_TRUE(fs::is_regular_file(root() + f)) << f;

    const std::string desktop =
        testproc::readFile(root() + "/usr/share/applications/org.korvant.scope.desktop");
    // The newlines on both sides demand the whole line, so the demo entry "Exec=korvant-scope
    // --demo" cannot satisfy it.
    EXPECT_TRUE(contains(desktop, "\nExec=korvant-scope\n")) << desktop;
    EXPECT_TRUE(contains(desktop, "\nIcon=korvant-scope\n")) << desktop;
    // Both lines are searched as one text, which ties the --demo command to the entry with this
    // name.
    EXPECT_TRUE(contains(desktop, "Name=Demo (simulated sensor)\nExec=korvant-scope --demo\n"))
        << desktop;
    EXPECT_TRUE(
        contains(testproc::readFile(root() + "/usr/share/metainfo/org.korvant.scope.metainfo.xml"),
                 "<release version=\"" KORVANT_VERSION "\""));

    for (const char* page : {"korvant-scope", "korvant-sim", "korvant-ctl"}) {
        const std::string path = root() + "/usr/share/man/man1/" + page + ".1.gz";
        const Outcome text = run({KORVANT_GZIP, "-dc", path}, *dir_ + "/gzip.txt");
        EXPECT_EQ(text.code, 0) << page;
        EXPECT_TRUE(contains(text.out, ".TH ")) << page;
        EXPECT_TRUE(contains(text.out, "KORVANT-Scope " KORVANT_VERSION)) << page;
        // A placeholder still between @ signs would mean the page's template was packed without
        // its values filled in.
        EXPECT_FALSE(contains(text.out, "@PROJECT_VERSION@")) << page;
    }
}

TEST_F(DebianPackage, TheInstalledProgramShowsItsVersionAndRunsAScriptedDemo) {
    const std::string tool = root() + "/usr/bin/korvant-scope";
    const Outcome version = run({tool, "--version"}, *dir_ + "/version.txt");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "korvant-scope (KORVANT-Scope) " KORVANT_VERSION "\n");

    const std::string script = *dir_ + "/demo.txt";
    const std::string dump = *dir_ + "/dump.json";
    // The order of the script matters: the status is awaited before the dump because the dump is
    // checked for that same text, and close comes last so that the program ends and run() can
    // return.
    testproc::writeFile(script, "wait-status 20 KORVANT LS-3 V3.21 (simulated)\n"
                                "dump " +
                                    dump + "\nclose\n");
    const Outcome demo = run({tool, "--demo", "--script", script}, *dir_ + "/demo-err.txt");
    ASSERT_EQ(demo.code, 0) << testproc::readFile(*dir_ + "/demo-err.txt");
    // Text that is not valid JSON gives a null document and from it an empty object, so a bad dump
    // fails the checks below instead of crashing.
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(testproc::readFile(dump))).object();
    EXPECT_EQ(root["status"].toString().toStdString(), "KORVANT LS-3 V3.21 (simulated)");
    for (const char* panel : {"PANEL", "PARA1", "PARA2", "CALIB"})
        EXPECT_TRUE(root[panel].toObject()["controls"].isObject()) << panel;
    // A key missing anywhere in this chain yields an empty object or array, so the isEmpty check
    // below covers the whole path.
    const QJsonArray ports =
        root["PANEL"].toObject()["controls"].toObject()["DropDCom"].toObject()["items"].toArray();
    ASSERT_FALSE(ports.isEmpty());
    EXPECT_TRUE(ports[0].toString().endsWith(QStringLiteral("simulated sensor")))
        << ports[0].toString().toStdString();
}

TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
    ASSERT_STRNE(KORVANT_LINTIAN, "")
        << "lintian is not installed: scripts/setup installs it (apt-get install lintian)";
    const std::string err = *dir_ + "/lintian-err.txt";
    // With --fail-on, a finding of either kind also turns into a non-zero exit code, which is
    // checked beside the printed tags.
    const Outcome checked =
        run({KORVANT_LINTIAN, "--fail-on", "error,warning", package()}, err, 90);
    // Used for the messages; the search for tags looks at standard output alone.
    const std::string said = checked.out + testproc::readFile(err);
    EXPECT_EQ(checked.code, 0) << said;
    // Each finding is a line "E: ..." or "W: ..."; lintian's own remarks are not findings.
    for (const char* tag : {"E: ", "W: "})
        EXPECT_FALSE(checked.out.rfind(tag, 0) == 0 ||
                     contains(checked.out, std::string("\n") + tag))
            << said;
}

TEST_F(DebianPackage, TheChangelogAndTheCopyrightNameThisVersionAndTheLicence) {
    const Outcome changelog =
        run({KORVANT_GZIP, "-dc", root() + "/usr/share/doc/korvant-scope/changelog.gz"},
            *dir_ + "/gz.txt");
    EXPECT_EQ(changelog.code, 0);
    // With start position 0, rfind can match nowhere but at the very beginning, so this is a
    // "starts with" check.
    EXPECT_EQ(changelog.out.rfind("korvant-scope (" KORVANT_VERSION ") ", 0), 0u) << changelog.out;
    for (const char* unreplaced : {"@PROJECT_VERSION@", "@KORVANT_RELEASE_DATE_RFC2822@"})
        EXPECT_FALSE(contains(changelog.out, unreplaced)) << changelog.out;
    const std::string copyright =
        testproc::readFile(root() + "/usr/share/doc/korvant-scope/copyright");
    EXPECT_TRUE(contains(copyright, "\nCopyright: 20")) << copyright;
    EXPECT_TRUE(contains(copyright, "License: GPL-3.0-or-later")) << copyright;
    EXPECT_TRUE(contains(copyright, "/usr/share/common-licenses/GPL-3")) << copyright;
    // apt shows the description on 80-column terminals.
    std::istringstream lines(field("Description"));
    // getline removes the newline, so it does not count towards the 80. The size is in bytes, so a
    // non-ASCII character counts more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// Depends comes from what the programs link: each library a program names (NEEDED) is in a
// package Depends lists, and Depends lists no library package that no program links.
TEST_F(DebianPackage, DependsNamesThePackagesOfTheLibrariesEachProgramLinks) {
    std::set<std::string> linked;
    for (const char* program : {"korvant-scope", "korvant-ctl", "korvant-sim"}) {
        SCOPED_TRACE(program);
        const std::string binary = root() + "/usr/bin/" + program;
        // objdump lists the libraries the binary itself names, whereas ldd also lists what those
        // libraries pull in. So objdump decides which libraries count, and ldd serves to turn a
        // name into a path.
        const std::string needed = run({KORVANT_OBJDUMP, "-p", binary}, *dir_ + "/objdump.txt").out;
        const std::string resolved = run({KORVANT_LDD, binary}, *dir_ + "/ldd.txt").out;
        std::istringstream lines(needed);
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string tag, soname;
            if (!(words >> tag >> soname) || tag != "NEEDED") continue;
            ++count;
            // "\tlibQt6Core.so.6 => /lib/x86_64-linux-gnu/libQt6Core.so.6 (0x...)"
            const auto at = resolved.find(soname + " => ");
            ASSERT_NE(at, std::string::npos) << soname << " not found by ldd: " << resolved;
            // The 4 is the length of " => ". For "libQt6Core.so.6" (15 characters) the path starts
            // 19 characters after `at` and runs to the next space, before the load address.
            const auto from = at + soname.size() + 4;
            const std::string path = resolved.substr(from, resolved.find(' ', from) - from);
            // dpkg knows a file under the path its package installed it to.
            std::string owner;
            // Where /lib is a link to /usr/lib, ldd and dpkg may name the same file differently.
            // "/lib/x" is therefore also tried as "/usr/lib/x", and "/usr/lib/x" without its first
            // four characters as "/lib/x".
            for (const std::string& candidate : {path, "/usr" + path, path.substr(4)}) {
                const Outcome o = run({KORVANT_DPKG, "-S", candidate}, *dir_ + "/dpkg-s.txt");
                if (o.code == 0) {
                    // A reply such as "libc6:amd64: /usr/lib/..." is cut at the first colon to
                    // "libc6". The comma ends the first name when several packages own the file.
                    owner = o.out.substr(0, o.out.find_first_of(":,"));
                    break;
                }
            }
            ASSERT_FALSE(owner.empty()) << "no package owns " << path;
            linked.insert(owner);
        }
        // Without a single NEEDED line the loop above would check nothing and the test would pass
        // empty.
        EXPECT_GT(count, 0) << needed;
    }
    const std::string depends = field("Depends");
    std::set<std::string> listed;
    std::istringstream entries(depends);
    // An entry like " libc6 (>= 2.34)" loses its leading space and is then cut at the next space,
    // bracket or newline, leaving "libc6". Of alternatives joined by "|", the first is kept.
    for (std::string entry; std::getline(entries, entry, ',');) {
        const auto first = entry.find_first_not_of(" \n");
        if (first == std::string::npos) continue;
        entry = entry.substr(first);
        listed.insert(entry.substr(0, entry.find_first_of(" (\n")));
    }
    for (const std::string& lib : linked)
        EXPECT_TRUE(listed.count(lib)) << lib << " is linked but not in Depends: " << depends;
    // Beyond the libraries: the platform plugins, which Qt loads at run time.
    for (const std::string& entry : listed)
        EXPECT_TRUE(linked.count(entry) || entry == "qt6-qpa-plugins")
            << entry << " is in Depends but no program links it: " << depends;
}
