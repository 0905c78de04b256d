// The manual pages against the programs: every option a program's --help lists (and each
// subcommand's) is described on its page, every scripted-session line the README lists is on
// korvant-scope(1), and each page names the other two under SEE ALSO. Every program and page
// carries the project's one version.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korvant_version.h"
#include "process.h"
#include "test_paths.h"

namespace {

std::string run(const std::vector<std::string>& argv) {
    testproc::Child c = testproc::start(argv, testpaths::tempDir() + "/err.txt");
    std::string out = testproc::readAll(c, 30);
    EXPECT_EQ(testproc::wait(c, 10), 0) << argv[0] << " " << argv[1];
    return out;
}

// The page's text as a reader sees it: no font changes, plain hyphens.
std::string page(const std::string& name) {
    std::string text = testproc::readFile(testpaths::sourceDir() + "/packaging/man/" + name + ".1");
    EXPECT_FALSE(text.empty()) << name;
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\&)"), "");
    return text;
}

// Options as --help writes them: --long, and -short or Qt's -word after a space or bracket.
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> found;
    const std::regex option(R"((^|[\s\[(|,])(--?[a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[2]);
    return found;
}

bool describes(const std::string& text, const std::string& option) {
    return std::regex_search(text, std::regex("(^|[^a-z0-9-])" + option + "($|[^a-z0-9-])"));
}

std::string program(const std::string& relative) {
    return testpaths::buildDir() + relative;
}

} // namespace

TEST(ManPages, DescribeEveryOptionTheirProgramsHelpLists) {
    struct Case {
        const char* page;
        std::string help;
    };
    std::vector<Case> cases = {
        {"korvant-scope", run({program("/src/korvant-scope"), "--help"})},
        {"korvant-sim", run({program("/sim/korvant-sim"), "--help"})},
    };
    const std::string ctl = program("/src/korvant-ctl");
    std::string ctlHelp = run({ctl, "--help"});
    // Subcommands are the indented lines after "Subcommands:".
    std::istringstream lines(ctlHelp.substr(ctlHelp.find("Subcommands:")));
    std::string heading;
    std::getline(lines, heading);
    std::vector<std::string> subcommands;
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        subcommands.push_back(line.substr(2, line.find(' ', 2) - 2));
    ASSERT_GE(subcommands.size(), 2u) << ctlHelp;
    for (const std::string& s : subcommands) ctlHelp += run({ctl, s, "--help"});
    cases.push_back({"korvant-ctl", ctlHelp});

    for (const Case& c : cases) {
        const std::string text = page(c.page);
        const std::set<std::string> options = helpOptions(c.help);
        EXPECT_GE(options.size(), 2u) << c.page << ": " << c.help;
        for (const std::string& o : options)
            EXPECT_TRUE(describes(text, o)) << c.page << "(1) lacks " << o;
        if (std::string(c.page) == "korvant-ctl") {
            for (const std::string& s : subcommands)
                EXPECT_TRUE(describes(text, s)) << "korvant-ctl(1) lacks the subcommand " << s;
        }
    }
}

TEST(ManPages, KorvantScopeDescribesEveryScriptLineTheReadmeLists) {
    const std::string readme = testproc::readFile(testpaths::sourceDir() + "/README.md");
    const auto from = readme.find("## Scripted sessions");
    ASSERT_NE(from, std::string::npos);
    const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
    const std::string text = page("korvant-scope");
    const std::regex row(R"(\n\| `([a-z-]+)[ `])");
    std::set<std::string> commands;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), row);
         it != std::sregex_iterator(); ++it) {
        const std::string command = (*it)[1];
        commands.insert(command);
        // A script line is an entry of its own: .B/.BI/.BR with the command first.
        EXPECT_TRUE(std::regex_search(text, std::regex("\n\\.B[IR]? \"?" + command + "[\" \n]")))
            << "korvant-scope(1) lacks the script line " << command;
    }
    // The table was found: its first and its newer lines are among those read.
    for (const char* known : {"click", "key", "export", "close"})
        EXPECT_TRUE(commands.count(known)) << known << " not read from: " << section;
}

TEST(ManPages, NameEachOtherUnderSeeAlso) {
    const std::vector<std::string> pages = {"korvant-scope", "korvant-ctl", "korvant-sim"};
    for (const std::string& p : pages) {
        const std::string text = page(p);
        const auto at = text.find("\n.SH SEE ALSO");
        ASSERT_NE(at, std::string::npos) << p;
        const std::string seeAlso = text.substr(at, text.find("\n.SH ", at + 1) - at);
        for (const std::string& other : pages) {
            if (other == p) continue;
            EXPECT_NE(seeAlso.find(".BR " + other + " (1)"), std::string::npos)
                << p << "(1) does not name " << other << "(1): " << seeAlso;
        }
    }
}

TEST(OneVersion, EveryProgramAndManualPageCarriesTheProjectsVersion) {
    const struct {
        const char* program;
        const char* path;
    } programs[] = {{"korvant-scope", "/src/korvant-scope"},
                    {"korvant-ctl", "/src/korvant-ctl"},
                    {"korvant-sim", "/sim/korvant-sim"}};
    for (const auto& p : programs) {
        EXPECT_EQ(run({program(p.path), "--version"}),
                  std::string(p.program) + " (KORVANT-Scope) " KORVANT_VERSION_STRING "\n");
        // The page as the build made it from its template.
        const std::string made =
            testproc::readFile(testpaths::buildDir() + "/packaging/man/" + p.program + ".1");
        EXPECT_NE(made.find("\"KORVANT-Scope " KORVANT_VERSION_STRING "\""), std::string::npos)
            << p.program << ": " << made.substr(0, made.find('\n'));
        EXPECT_EQ(made.find('@'), std::string::npos) << p.program << ": a name left unreplaced";
    }
    const std::string metainfo =
        testproc::readFile(testpaths::buildDir() + "/packaging/org.korvant.scope.metainfo.xml");
    EXPECT_NE(metainfo.find("<release version=\"" KORVANT_VERSION_STRING "\""), std::string::npos)
        << metainfo;
}
