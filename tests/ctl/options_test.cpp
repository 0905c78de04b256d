// The command line of korvant-ctl: what it accepts, and the one-line refusals of what not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "ctl/options.h"
#include "korvant_version.h"

using ctl::ParseArguments;
using ctl::ParseResult;

namespace {
// Splits at white space and knows no quoting, so an argument with a space in it cannot be written
// this way. An empty line gives an empty vector, the same as calling the program with no
// arguments.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}
ParseResult parse(const std::string& line) {
    return ParseArguments(words(line));
}
} // namespace

TEST(CtlOptions, BadUsageIsRefusedInOneLineWithExitCodeTwo) {
    // says is looked for anywhere in the message, so a case may give just part of it, as "--count
    // 2x" does. For "--no-such-option=3" the quoted name must come without its value.
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"", "a subcommand is needed"},
        {"frobnicate", "unknown subcommand 'frobnicate'"},
        {"--port /dev/ttyS0 info", "the subcommand comes first"},
        {"info --no-such-option", "unknown option '--no-such-option'"},
        {"info --demo --no-such-option=3", "unknown option '--no-such-option'"},
        {"get --demo --from ram -x", "unknown option '-x'"},
        {"get --demo --from ram -o a.dat --json", "-o and --json exclude each other"},
        {"info", "needs --port DEVICE or --demo"},
        {"info --port", "missing value after '--port'"},
        {"info --port a --demo", "--port and --demo exclude each other"},
        {"info --port a --port b", "--port is given more than once"},
        {"info --demo extra", "unexpected argument 'extra'"},
        {"info --demo --csv", "unknown option '--csv'"},
        {"get --demo", "needs --from ram or --from eeprom"},
        {"get --demo --from rom", "--from takes ram or eeprom, not 'rom'"},
        {"get --demo --from ram -o a -o b", "-o is given more than once"},
        {"send --demo --to ram", "needs a parameter file"},
        {"send --demo f.dat", "needs --to ram or --to eeprom"},
        {"send --demo f.dat --to ram --only NEDITLaserPower,Nope", "unknown field 'Nope'"},
        {"send --demo f.dat --to ram --only ,", "--only needs field names"},
        {"diff a.dat", "needs two sides to compare"},
        {"diff ram b.dat", "comparing with ram or eeprom needs --port DEVICE or --demo"},
        {"watch --demo --csv --json", "--csv and --json exclude each other"},
        {"watch --demo --count 0", "--count takes a whole number above 0, not '0'"},
        {"watch --demo --count 2x", "--count takes a whole number above 0"},
        {"watch --demo --seconds -1", "--seconds takes a number above 0"},
        {"watch --demo --seconds inf", "--seconds takes a number above 0"},
        {"teach --demo --json", "unknown option '--json'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parse(c.line);
        EXPECT_EQ(r.exitCode, ctl::EXIT_USAGE);
        EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
        // The first newline has to be the last character, so the refusal is exactly one line and
        // that line is ended. Empty text would satisfy this comparison, but it fails the search
        // above.
        EXPECT_EQ(r.text.find('\n'), r.text.size() - 1) << "one line: " << r.text;
        // The program's name in front tells the user of a script or a pipe which command is
        // complaining.
        EXPECT_EQ(r.text.rfind("korvant-ctl", 0), 0u) << r.text;
    }
}

TEST(CtlOptions, HelpOnEverySubcommandNamesItsOwnOptionsAndTheExitCodes) {
    // The texts are samples for each subcommand, not full lists of its options. The one for info
    // includes the spacing and the start of the description, so changing the layout of the help
    // means changing it here.
    const struct {
        const char* command;
        std::vector<const char*> options;
    } cases[] = {
        {"ports", {"--demo", "--port"}},
        {"info", {"--port", "--json             one JSON object: lineCheck"}},
        {"get", {"--from", "--output", "- for standard output", "--json"}},
        {"send", {"--to", "--only", "--dry-run"}},
        {"diff", {"--port", "--json"}},
        {"watch", {"--csv", "--json", "--count", "--seconds"}},
        {"video", {"--csv"}},
        {"teach", {"--port"}},
        {"reset-minmax", {"--port"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ParseResult r = parse(std::string(c.command) + " --help");
        EXPECT_EQ(r.exitCode, ctl::EXIT_OK);
        // The subcommand is part of the expected beginning, so the general help cannot pass for
        // the help of one subcommand.
        EXPECT_EQ(r.text.rfind(std::string("Usage: korvant-ctl ") + c.command, 0), 0u) << r.text;
        for (const char* o : c.options) EXPECT_NE(r.text.find(o), std::string::npos) << o;
        EXPECT_NE(r.text.find("Exit codes:"), std::string::npos);
    }
    const ParseResult top = parse("--help");
    EXPECT_EQ(top.exitCode, ctl::EXIT_OK);
    // Two spaces before and one after pick out the entry in the list of subcommands; the bare word
    // could also turn up in a sentence.
    for (const char* c :
         {"ports", "info", "get", "send", "diff", "watch", "video", "teach", "reset-minmax"})
        EXPECT_NE(top.text.find(std::string("  ") + c + " "), std::string::npos) << c;
    // Help wins over values that would be refused.
    EXPECT_EQ(parse("get --help --from nowhere").exitCode, ctl::EXIT_OK);
    // The macro is joined to the literals around it by the compiler, so it must expand to a string
    // literal. The test then follows a new version number without being edited.
    EXPECT_EQ(parse("--version").text, "korvant-ctl (KORVANT-Scope) " KORVANT_VERSION_STRING "\n");
}

TEST(CtlOptions, GoodLinesBecomeTheirOptions) {
    ParseResult r = parse("get --port /dev/ttyUSB0 --from eeprom -o sets.dat");
    // -1 means that the line was accepted and the program should go on with r.options; any help or
    // refusal carries a real exit code and its text. ASSERT is used because the options say
    // nothing after a refusal.
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_EQ(r.options.command, "get");
    EXPECT_EQ(r.options.port, "/dev/ttyUSB0");
    EXPECT_EQ(r.options.storage, EEPROM);
    EXPECT_EQ(r.options.output, "sets.dat");

    // Covers a file name ahead of the options, a value joined with "=", and a list split at its
    // comma and kept in the order given.
    r = parse("send sets.dat --demo --to=ram --only NEDITLaserPower,NEDITCalSlope --dry-run");
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_TRUE(r.options.demo);
    EXPECT_EQ(r.options.file, "sets.dat");
    EXPECT_EQ(r.options.storage, RAM);
    EXPECT_EQ(r.options.only, (std::vector<std::string>{"NEDITLaserPower", "NEDITCalSlope"}));
    EXPECT_TRUE(r.options.dryRun);

    r = parse("watch --demo --json --count 5 --seconds 2.5");
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_TRUE(r.options.json);
    EXPECT_EQ(r.options.count, 5);
    EXPECT_DOUBLE_EQ(r.options.seconds, 2.5);

    // The storages are names: taken in any case.
    const struct {
        const char* line;
        int storage;
    } storages[] = {{"get --demo --from RAM", RAM},
                    {"get --demo --from Eeprom", EEPROM},
                    {"get --demo --from eEpRoM", EEPROM},
                    {"send f.dat --demo --to Ram", RAM},
                    {"send f.dat --demo --to EEPROM", EEPROM}};
    for (const auto& s : storages) {
        r = parse(s.line);
        ASSERT_EQ(r.exitCode, -1) << s.line << ": " << r.text;
        EXPECT_EQ(r.options.storage, s.storage) << s.line;
    }
    // A lone "-" begins like an option but is accepted as the value of -o and handed on unchanged;
    // the help for get gives its meaning as standard output.
    r = parse("get --demo --from ram -o -");
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_EQ(r.options.output, "-");
    // Here the sensor is the second side, while the line with ./ram below has it first.
    r = parse("diff a.dat eeprom --demo --json");
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_TRUE(r.options.json);

    // Two files need no sensor; a side named ram or eeprom does.
    r = parse("diff a.dat b.dat");
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_FALSE(ctl::NeedsSensor(r.options));
    // A path such as ./ram is how to name a file that is itself called ram. StorageOf gives 0 for
    // it, so neither RAM nor EEPROM may ever have the value 0.
    r = parse("diff eeprom ./ram --port /dev/ttyS0");
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_EQ(ctl::StorageOf(r.options.a), EEPROM);
    EXPECT_EQ(ctl::StorageOf(r.options.b), 0);
    // Unlike info, ports is accepted with neither --port nor --demo.
    EXPECT_EQ(parse("ports").exitCode, -1);
}

// Found by the ctl_args fuzz target: names that are no UTF-8 (a file name in Latin-1, say)
// came back with U+FFFD in place of their bytes, so -o wrote another file than the one named.
TEST(CtlOptions, FileAndDeviceNamesKeepTheirBytes) {
    // A hex escape runs on for as long as hex digits follow. Here the n ends it after c4; a name
    // going on with a digit or a letter from a to f would need the literal split in two.
    const std::string latin1 = "Linie3_\xc4nderung.dat"; // Ä in Latin-1
    // The same name in valid UTF-8, so that keeping odd bytes does not come at the cost of
    // ordinary names.
    const std::string utf8 = "Linie3_\xc3\x84nderung.dat";
    // 91 and 80 are continuation bytes with no lead byte before them, and ff occurs nowhere in
    // UTF-8, so any conversion to Unicode and back would change this name.
    const std::string stray = "a\x91\xff\x80z";
    for (const std::string& name : {latin1, utf8, stray}) {
        SCOPED_TRACE(name);
        // Calls ParseArguments directly with one element per argument, as the program gets them.
        // The name is tried in each place where it can stand: as a separate value, joined with
        // "=", as the file to send, and on both sides of diff.
        ParseResult r = ParseArguments({"get", "--port", name, "--from", "ram", "-o", name});
        ASSERT_EQ(r.exitCode, -1) << r.text;
        EXPECT_EQ(r.options.port, name);
        EXPECT_EQ(r.options.output, name);

        // In the joined form the value has to be cut out of the argument, a separate way for bytes
        // to get lost.
        r = ParseArguments({"get", "--demo", "--from=ram", "--output=" + name});
        ASSERT_EQ(r.exitCode, -1) << r.text;
        EXPECT_EQ(r.options.output, name);

        r = ParseArguments({"send", name, "--demo", "--to", "eeprom"});
        ASSERT_EQ(r.exitCode, -1) << r.text;
        EXPECT_EQ(r.options.file, name);

        r = ParseArguments({"diff", name, "./" + name});
        ASSERT_EQ(r.exitCode, -1) << r.text;
        EXPECT_EQ(r.options.a, name);
        EXPECT_EQ(r.options.b, "./" + name);

        // Refusals quote what was given.
        r = ParseArguments({"info", "--demo", name});
        EXPECT_EQ(r.exitCode, ctl::EXIT_USAGE);
        EXPECT_NE(r.text.find("unexpected argument '" + name + "'"), std::string::npos) << r.text;
        // The names contain no comma, so --only takes each as a single field and the message must
        // repeat it byte for byte.
        r = ParseArguments({"send", "f.dat", "--demo", "--to", "ram", "--only", name});
        EXPECT_NE(r.text.find("unknown field '" + name + "'"), std::string::npos) << r.text;
    }
}
