#include <gtest/gtest.h>

#include <vector>

#include "KORVANTScopeV301/cmdline.h"

namespace {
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
