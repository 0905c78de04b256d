/*
 * Checks how the tool's command line is read, which arguments go on to the Qt toolkit, and which
 * are refused. Most tests build an argument list, pass it through parse() and look at the fields
 * or the error text of the resulting CommandLine. ArgumentsForToolkit(), ToolkitStyleGiven() and
 * ParseByteSize() are also called directly. The usage text is searched for the options, so an
 * option that is renamed in only one of the two places fails here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KORVANTScopeV301/cmdline.h"
#include "platform/ui.h"

namespace {
// Puts the program name in front, as main() would receive it, so the tests list only the real
// arguments. The vector is taken by value: the insertion does not reach the caller, whose args[0]
// still names the first option in failure messages.
CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "korvant-scope");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}
} // namespace

TEST(CommandLine, NoArgumentsMeansTheDefaults) {
    const CommandLine cl = parse({});
    EXPECT_TRUE(cl.error.empty());
    EXPECT_TRUE(cl.ports.empty());
    EXPECT_FALSE(cl.demo);
    EXPECT_TRUE(cl.script.empty());
}

TEST(CommandLine, PortsRepeatInTheOrderGivenAndScriptAndDemoAreTaken) {
    const CommandLine cl =
        parse({"--port", "/dev/pts/7", "--demo", "--port=/dev/ttyUSB1", "--script", "s.txt"});
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    // Both spellings, with a space and with '=', feed the same list, and the --demo between them
    // does not disturb the order.
    EXPECT_EQ(cl.ports, (std::vector<std::string>{"/dev/pts/7", "/dev/ttyUSB1"}));
    EXPECT_TRUE(cl.demo);
    EXPECT_EQ(cl.script, "s.txt");
}

TEST(CommandLine, RecordAndReplayTakeTheirFiles) {
    const CommandLine cl = parse({"--record", "out.txt", "--replay=in.txt"});
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    EXPECT_EQ(cl.record, "out.txt");
    EXPECT_EQ(cl.replay, "in.txt");
    EXPECT_NE(UsageText().find("--replay FILE"), std::string::npos);
    EXPECT_NE(UsageText().find("--record FILE"), std::string::npos);
}

TEST(CommandLine, WrongArgumentsAreErrors) {
    // An option without its value, an empty value after '=', an unknown option and a bare word are
    // all refused. The last row differs: its options are well formed, and it is their combination
    // that is an error.
    for (auto args : std::vector<std::vector<const char*>>{{"--bogus"},
                                                           {"--port"},
                                                           {"--script"},
                                                           {"--port="},
                                                           {"-x"},
                                                           {"file"},
                                                           {"--record"},
                                                           {"--replay="},
                                                           {"--demo", "--replay", "r.txt"}}) {
        EXPECT_FALSE(parse(args).error.empty()) << args[0];
    }
}

TEST(CommandLine, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_NE(UsageText().find("--port DEVICE"), std::string::npos);
}

TEST(CommandLine, SettingsFileAndStyleAreTaken) {
    const CommandLine plain = parse({});
    EXPECT_TRUE(plain.settings.empty());
    // Without --style the field holds a real name, "system", not an empty string; the same name
    // can also be given explicitly.
    EXPECT_EQ(plain.style, "system");
    const CommandLine cl = parse({"--settings", "/tmp/s.ini", "--style=dark"});
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    EXPECT_EQ(cl.settings, "/tmp/s.ini");
    EXPECT_EQ(cl.style, "dark");
    EXPECT_EQ(parse({"--settings=a.ini", "--style", "light"}).settings, "a.ini");
    EXPECT_EQ(parse({"--style", "system"}).style, "system");
    for (auto args : std::vector<std::vector<const char*>>{
             {"--settings"}, {"--settings="}, {"--style"}, {"--style", "neon"}, {"--style="}}) {
        EXPECT_FALSE(parse(args).error.empty()) << args[0];
    }
    EXPECT_NE(UsageText().find("--settings FILE"), std::string::npos);
    EXPECT_NE(UsageText().find("--style NAME"), std::string::npos);
}

// The toolkit reads --style as a style of its own; it gets every other argument unchanged.
TEST(CommandLine, TheToolkitGetsEverythingButTheStyle) {
    // The first --style goes together with its value "dark", and --style=light goes as one word.
    // The --style after --script must stay, because there it is the value of --script: a filter
    // that only compared words would wrongly remove it.
    std::vector<std::string> given{"korvant-scope", "--style",      "dark",    "--port",
                                   "/dev/ttyS0",    "--script",     "--style", "-platform",
                                   "offscreen",     "--style=light"};
    std::vector<char*> argv;
    // argv points into the strings of `given`, so that vector must not grow or go away while argv
    // or the result is in use.
    for (auto& a : given) argv.push_back(a.data());
    const std::vector<char*> out = ArgumentsForToolkit(static_cast<int>(argv.size()), argv.data());
    // A fatal check, because back() and end() - 1 below are undefined on an empty vector.
    ASSERT_FALSE(out.empty());
    // The list ends in a null pointer, as argv does in main(). It is left out of the copy below,
    // since a std::string cannot be built from null.
    EXPECT_EQ(out.back(), nullptr);
    std::vector<std::string> kept(out.begin(), out.end() - 1);
    EXPECT_EQ(kept, (std::vector<std::string>{"korvant-scope", "--port", "/dev/ttyS0", "--script",
                                              "--style", "-platform", "offscreen"}));
}

TEST(CommandLine, UnattendedOptionsTakeTheirFilesAndSizes) {
    const CommandLine plain = parse({});
    EXPECT_FALSE(plain.run);
    EXPECT_TRUE(plain.log.empty());
    EXPECT_TRUE(plain.journal.empty());
    EXPECT_FALSE(plain.rotateDaily);
    EXPECT_EQ(plain.rotateBytes, 0u);
    // The default is not zero: 100 MiB, or 104857600 bytes, must stay free unless the option says
    // otherwise.
    EXPECT_EQ(plain.logMinFree, 100u * 1024 * 1024);
    const CommandLine cl = parse(
        {"--run", "--log", "m.csv", "--journal=j.csv", "--log-rotate", "10M", "--log-min-free=2G"});
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    EXPECT_TRUE(cl.run);
    EXPECT_EQ(cl.log, "m.csv");
    EXPECT_EQ(cl.journal, "j.csv");
    // Suffixes count in powers of 1024, so 10M is 10485760 bytes, not 10000000.
    EXPECT_EQ(cl.rotateBytes, 10u * 1024 * 1024);
    EXPECT_EQ(cl.logMinFree, 2ull * 1024 * 1024 * 1024);
    EXPECT_TRUE(parse({"--log-rotate=daily"}).rotateDaily);
    struct Size {
        const char* text;
        // Zero can serve as the mark for a refusal because the size "0" is itself refused, so no
        // accepted row needs it.
        std::uint64_t bytes; // 0: refused
    };
    // The long rows probe overflow. Twenty nines exceed 64 bits before any suffix is applied.
    // 17179869184 is 2^34 and fits, but times 2^30 for G it is 2^64, which would wrap to exactly
    // 0; the multiplication needs a check of its own.
    for (const Size& s : {Size{"4096", 4096}, Size{"64K", 65536}, Size{"64k", 65536},
                          Size{"1M", 1048576}, Size{"0", 0}, Size{"", 0}, Size{"10MB", 0},
                          Size{"-1M", 0}, Size{"M", 0}, Size{"99999999999999999999", 0},
                          Size{"99999999999999999999G", 0}, Size{"17179869184G", 0}}) {
        std::uint64_t got = 0;
        EXPECT_EQ(ParseByteSize(s.text, &got), s.bytes != 0) << s.text;
        // The result is compared only for accepted sizes; what a refused call leaves in `got` is
        // not fixed by this test.
        if (s.bytes) EXPECT_EQ(got, s.bytes) << s.text;
    }
    for (auto args : std::vector<std::vector<const char*>>{{"--log"},
                                                           {"--log="},
                                                           {"--journal"},
                                                           {"--log-rotate", "weekly"},
                                                           {"--log-rotate=0"},
                                                           {"--log-min-free", "lots"}}) {
        EXPECT_FALSE(parse(args).error.empty()) << args[0];
    }
    for (const char* option : {"--run", "--log FILE", "--journal FILE", "--log-rotate daily|SIZE",
                               "--log-min-free SIZE"})
        EXPECT_NE(UsageText().find(option), std::string::npos) << option;
}

// Qt's own options are Qt's: taken with one dash or two, their values with them, and handed
// on to the toolkit; `--style` stays ours.
TEST(CommandLine, QtsOwnOptionsAreTakenAndHandedOnToTheToolkit) {
    // `toolkit` lists what must be handed on, with the dashes as typed. Options of the tool
    // itself, such as --demo and --port with its value, must not appear in it.
    const struct {
        std::vector<const char*> args;
        std::vector<std::string> toolkit;
    } cases[] = {
        {{"-style", "Windows"}, {"-style", "Windows"}},
        {{"-style=fusion"}, {"-style=fusion"}},
        {{"-reverse"}, {"-reverse"}},
        {{"--reverse", "--demo"}, {"--reverse"}},
        {{"-platform", "offscreen", "--port", "/dev/ttyS0"}, {"-platform", "offscreen"}},
        {{"--platform", "xcb"}, {"--platform", "xcb"}},
        {{"-stylesheet", "a.qss", "-widgetcount"}, {"-stylesheet", "a.qss", "-widgetcount"}},
        {{"-qwindowgeometry", "800x600", "-display", ":1"},
         {"-qwindowgeometry", "800x600", "-display", ":1"}},
        {{"-qmljsdebugger=port:1234"}, {"-qmljsdebugger=port:1234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CommandLine cl = parse(c.args);
        EXPECT_TRUE(cl.error.empty()) << cl.error;
        EXPECT_EQ(cl.toolkit, c.toolkit);
    }
    // Here the number of dashes decides: --style dark sets our field, while -style Windows goes to
    // the toolkit, and neither overwrites the other.
    const CommandLine ours = parse({"--style", "dark", "-style", "Windows"});
    EXPECT_EQ(ours.style, "dark");
    EXPECT_EQ(ours.toolkit, (std::vector<std::string>{"-style", "Windows"}));
    EXPECT_EQ(parse({"--demo", "-platform", "offscreen"}).demo, true);
}

// Qt takes no '=' after these, so -platform=x would be passed over in silence; and a value
// that is missing is said.
TEST(CommandLine, QtOptionsInAFormQtDoesNotTakeAreErrors) {
    // The full text is compared, so the message must repeat the option as typed, including its
    // dashes and any '=' part. -qmljsdebugger is the reverse case: it is accepted with '=' and
    // refused without.
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"-platform=offscreen"}, "unknown option: -platform=offscreen"},
        {{"-reverse=1"}, "unknown option: -reverse=1"},
        {{"-qmljsdebugger"}, "unknown option: -qmljsdebugger"},
        {{"-style"}, "-style needs a value"},
        {{"--platform"}, "--platform needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(parse(c.args).error, c.error);
    }
}

// The style Qt's -style names replaces Fusion; our own --style does not count as one.
TEST(CommandLine, AQtStyleOnTheCommandLineIsSeenAsThePersonsChoice) {
    // The arguments go to ToolkitStyleGiven() directly, not through ArgumentsForToolkit() first,
    // so --style=Windows counts here as well. A -style with no value does not count.
    const struct {
        std::vector<const char*> args;
        bool given;
    } cases[] = {
        {{"-style", "Windows"}, true}, {{"--style=Windows"}, true}, {{"-style=fusion"}, true},
        {{"-style"}, false},           {{"-reverse"}, false},       {{}, false},
    };
    // Qt also takes a style from this variable; one inherited from the shell must not influence
    // the rows that expect false.
    unsetenv("QT_STYLE_OVERRIDE");
    for (const auto& c : cases) {
        std::vector<const char*> argv{"korvant-scope"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The last row has no arguments, so args[0] may be read for the message only after the
        // empty check.
        EXPECT_EQ(ToolkitStyleGiven(static_cast<int>(argv.size()), argv.data()), c.given)
            << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST(CommandLine, PublishTakesItsConfigurationFile) {
    EXPECT_EQ(parse({"--publish", "line3.conf"}).publish, "line3.conf");
    EXPECT_EQ(parse({"--publish=line3.conf"}).publish, "line3.conf");
    // An empty value is refused with the option's own message, so a configuration path is never
    // silently blank.
    EXPECT_EQ(parse({"--publish="}).error, "--publish needs a configuration file");
    EXPECT_NE(UsageText().find("--publish CONFIG"), std::string::npos);
}
