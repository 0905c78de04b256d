// The publisher's core without Qt: configuration file, options, payloads, statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "publish/config.h"
#include "publish/options.h"
#include "publish/payload.h"
#include "publish/stats.h"
#include "test_paths.h"

using namespace publish;

namespace {

// A fixed environment, so that results do not depend on the machine running the test. The first
// field is empty, which makes the spool directory fall back to .local/state below the home
// directory in the second.
const Environment kEnv{"", "/home/op"};

// An exit code of -1 in the result means that the options are good and the program goes on; any
// other is the code to leave with, and text holds the message.
ParseResult parse(std::vector<std::string> args) {
    return ParseArguments(args, kEnv);
}

// Binary mode keeps line ends such as \r\n exactly as given. The stream is a temporary, closed at
// the end of its statement, so the file is complete before the path is returned.
std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = testpaths::tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

// The key ends at the first equals sign, so a sensor's value may hold another one. Blanks are
// trimmed at both ends, as is the carriage return, but kept inside a value.
TEST(PublishConfig, ParsesKeysValuesCommentsAndBlanks) {
    std::vector<ConfigEntry> e;
    std::string error;
    ASSERT_TRUE(ParseConfigText("# plant A\n\nbroker = mqtt://h:1\n  sensor=a=/dev/x  \r\n"
                                "site =  hall 2\n",
                                "f.conf", e, error))
        << error;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].key, "broker");
    EXPECT_EQ(e[0].value, "mqtt://h:1");
    // Comments and blank lines count, so the number matches what an editor shows.
    EXPECT_EQ(e[0].line, 3);
    EXPECT_EQ(e[1].value, "a=/dev/x");
    EXPECT_EQ(e[2].value, "hall 2");
}

TEST(PublishConfig, FaultsNameFileAndLine) {
    // The text with the NUL is built with its length, 8, since a plain literal would end at the
    // NUL. The last text, 65537 characters without a line end, also breaks the line limit; that it
    // is reported as too large shows that the size is checked first, and so without a line number.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"broker\n", "f.conf:1: expected 'key = value'"},
        {"\n= x\n", "f.conf:2: '' is no key (lower-case letters, digits, '-')"},
        {"Broker = x\n", "f.conf:1: 'Broker' is no key (lower-case letters, digits, '-')"},
        {"a = b\nsite = " + std::string(1100, 'x') + "\n", "f.conf:2: line longer than 1024 bytes"},
        {std::string("a = b\0c\n", 8), "f.conf:1: a NUL byte in the line"},
        {std::string(kConfigMaxBytes + 1, '#'), "f.conf: larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        std::vector<ConfigEntry> e;
        std::string error;
        EXPECT_FALSE(ParseConfigText(c.text, "f.conf", e, error));
        EXPECT_EQ(error, c.error);
    }
}

// A directory is refused by its type, while a missing file is reported with the system's own
// message after the path.
TEST(PublishConfig, RefusesWhatIsNoRegularFile) {
    std::vector<ConfigEntry> e;
    std::string error;
    EXPECT_FALSE(ReadConfigFile(testpaths::tempDir(), e, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(ReadConfigFile("/nonexistent/p.conf", e, error));
    EXPECT_EQ(error, "/nonexistent/p.conf: No such file or directory");
}

TEST(PublishOptions, DefaultsAndBroker) {
    const ParseResult r = parse({"--broker", "mqtt://plant-broker", "--demo"});
    ASSERT_EQ(r.exitCode, -1) << r.text;
    const Options& o = r.options;
    EXPECT_EQ(o.host, "plant-broker");
    // No port was given, so the scheme chooses it: 1883 for mqtt, 8883 for mqtts, as checked at
    // the end of this test.
    EXPECT_EQ(o.port, 1883);
    EXPECT_FALSE(o.tls);
    EXPECT_EQ(o.site, "site");
    EXPECT_EQ(o.line, "line");
    EXPECT_EQ(o.prefix, "korvant");
    EXPECT_EQ(o.qos, 1);
    EXPECT_EQ(o.statsEvery, 10);
    EXPECT_EQ(o.spoolDir, "/home/op/.local/state/korvant-ctl/spool");
    ASSERT_EQ(o.sensors.size(), 1u);
    EXPECT_EQ(o.sensors[0].id, "demo");
    // The demo sensor has a fixed ID and an empty device; that is how it differs from a sensor
    // given by --sensor.
    EXPECT_EQ(o.sensors[0].device, "");

    // Mixes the two spellings, a value after a blank and a value after an equals sign. With the
    // second, --sensor=Right-2=/dev/... is split at the first sign for the option and at the next
    // for the ID.
    const ParseResult t = ParseArguments(
        {"--broker=mqtts://10.0.0.2:9999", "--sensor", "left_1=/dev/ttyUSB0",
         "--sensor=Right-2=/dev/serial/by-id/usb-x", "--qos", "0", "--spool-max", "2"},
        Environment{"/var/lib/k", ""});
    ASSERT_EQ(t.exitCode, -1) << t.text;
    EXPECT_TRUE(t.options.tls);
    EXPECT_EQ(t.options.port, 9999);
    EXPECT_EQ(t.options.qos, 0);
    // The option counts in MiB: 2 becomes 2 << 20, or 2097152 bytes.
    EXPECT_EQ(t.options.spoolMaxBytes, 2u << 20);
    // With the first environment field set the home directory is not needed, and it is empty here.
    EXPECT_EQ(t.options.spoolDir, "/var/lib/k/korvant-ctl/spool");
    ASSERT_EQ(t.options.sensors.size(), 2u);
    EXPECT_EQ(t.options.sensors[1].device, "/dev/serial/by-id/usb-x");
    EXPECT_EQ(parse({"--broker", "mqtts://h", "--demo"}).options.port, 8883);
    // An IPv6 address holds colons itself, so the brackets mark where it ends and the port begins;
    // they are not part of the host.
    EXPECT_EQ(parse({"--broker", "mqtt://[::1]:1884", "--demo"}).options.host, "::1");
}

TEST(PublishOptions, BadUsageIsExit2WithOneLine) {
    // The expected texts leave out the program's prefix and the line end, which the loop adds.
    // Rows about a single option also give a working broker and --demo, so that a missing broker
    // or sensor is not reported in place of the fault meant.
    const struct {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"--demo"}, "no broker: give --broker mqtt://HOST[:PORT]"},
        {{"--broker", "mqtt://h"}, "no sensor: give --sensor ID=DEVICE or --demo"},
        {{"--broker", "http://h", "--demo"},
         "--broker: 'http://h' is no mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        {{"--broker", "mqtt://h:0", "--demo"}, "--broker port: '0' is no number from 1 to 65535"},
        {{"--broker", "mqtt://:1883", "--demo"}, "--broker: 'mqtt://:1883' names no host"},
        {{"--broker", "mqtt://h", "--sensor", "a b=/dev/x"},
         "--sensor: the sensor ID 'a b' may hold letters, digits, '-' and '_' only"},
        {{"--broker", "mqtt://h", "--sensor", "a=/dev/x", "--sensor", "a=/dev/y"},
         "--sensor: the sensor ID 'a' twice"},
        {{"--broker", "mqtt://h", "--sensor", "nodevice"}, "--sensor: 'nodevice' is no ID=DEVICE"},
        {{"--broker", "mqtt://h", "--demo", "--sensor", "demo=/dev/x"},
         "--demo publishes as 'demo'; give the other sensor another ID"},
        {{"--broker", "mqtt://h", "--demo", "--password", "secret"},
         "--password: a password is never given on the command line; use --password-file FILE"},
        {{"--broker", "mqtt://h", "--demo", "--qos", "2"}, "--qos: '2' is no 0 or 1"},
        {{"--broker", "mqtt://h", "--demo", "--stats-every", "0"},
         "--stats-every: '0' is no number from 0.1 to 86400"},
        {{"--broker", "mqtt://h", "--demo", "--site", "a/b"},
         "--site: 'a/b' cannot be a topic level (empty, or holds '/', '+', '#')"},
        {{"--broker", "mqtt://h", "--demo", "--topic-prefix", "#"},
         "--topic-prefix: '#' cannot be a topic level (empty, or holds '/', '+', '#')"},
        {{"--broker", "mqtt://h", "--demo", "--cafile", "ca.pem"},
         "--cafile, --cert and --key need an mqtts:// broker"},
        {{"--broker", "mqtts://h", "--demo", "--cert", "c.pem"},
         "--cert and --key go together: give both or neither"},
        {{"--broker", "mqtt://h", "--demo", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--broker", "mqtt://h", "--demo", "extra"}, "unexpected argument 'extra'"},
        {{"--broker"}, "--broker needs a value"},
        {{"--config", "/nonexistent/x.conf"}, "/nonexistent/x.conf: No such file or directory"},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse(c.args);
        // Comparing the whole text also proves that a single line is printed, with nothing before
        // or after it.
        EXPECT_EQ(r.exitCode, 2) << c.text;
        EXPECT_EQ(r.text, "korvant-ctl publish: " + c.text + "\n");
    }
}

// A single value from the command line replaces the file's, as hall-2 replaces hall, and what it
// does not mention stays. Sensors add up instead: the file's come first, then those of the command
// line.
TEST(PublishOptions, ConfigFileFirstThenTheCommandLine) {
    const std::string conf = writeTemp("p.conf", "broker = mqtt://a:1\nsite = hall\n"
                                                 "sensor = left=/dev/ttyUSB0\nqos = 0\n");
    const ParseResult r = parse({"--config", conf, "--site", "hall-2", "--sensor", "r=/dev/y"});
    ASSERT_EQ(r.exitCode, -1) << r.text;
    EXPECT_EQ(r.options.host, "a");
    EXPECT_EQ(r.options.site, "hall-2");
    EXPECT_EQ(r.options.qos, 0);
    ASSERT_EQ(r.options.sensors.size(), 2u);
    EXPECT_EQ(r.options.sensors[0].id, "left");
    EXPECT_EQ(r.options.sensors[1].id, "r");

    // Within one file a key given twice is a fault, although the command line may override it. The
    // message names both lines, the second as the place of the fault.
    const struct {
        std::string text;
        std::string error;
    } bad[] = {
        {"broker = mqtt://a\nbroker = mqtt://b\n", ":2: 'broker' already set in line 1"},
        {"colour = red\n", ":1: unknown key 'colour'"},
        {"password = x\n",
         ":1: a password is never given here; put it in a file and name that with password-file"},
        {"demo = maybe\n", ":1: 'maybe' is no yes or no"},
        {"config = other.conf\n", ":1: a config file names no other"},
    };
    for (const auto& b : bad) {
        const std::string path = writeTemp("bad.conf", b.text);
        // Four of these files name no broker, yet the file's own fault is what gets reported:
        // reading stops there, before the options are checked as a whole.
        const ParseResult e = parse({"--config", path, "--demo"});
        EXPECT_EQ(e.exitCode, 2);
        EXPECT_EQ(e.text, "korvant-ctl publish: " + path + b.error + "\n");
    }
}

// Anything after the first line is ignored, and the carriage return of a Windows line end is not
// part of the password. An empty first line is refused, as is an oversized file, which is not cut
// to fit.
TEST(PublishOptions, PasswordFileFirstLineOnly) {
    std::string pw, error;
    ASSERT_TRUE(ReadPasswordFile(writeTemp("pw", "s3cret\r\nignored\n"), pw, error)) << error;
    EXPECT_EQ(pw, "s3cret");
    EXPECT_FALSE(ReadPasswordFile(writeTemp("empty", "\n"), pw, error));
    EXPECT_NE(error.find("empty; the password is its first line"), std::string::npos);
    EXPECT_FALSE(ReadPasswordFile(writeTemp("big", std::string(5000, 'x')), pw, error));
    EXPECT_NE(error.find("larger than 4096 bytes"), std::string::npos);
}

TEST(PublishPayload, TimesTopicsAndValues) {
    EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTime(1799001612345), "2027-01-03T18:40:12.345Z");
    // Times are milliseconds since 1970. One before that must give .999 of the previous second, so
    // the split into seconds and milliseconds has to round down, not towards zero.
    EXPECT_EQ(IsoTime(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(Topic("korvant", "site", "line", "left", "value"), "korvant/site/line/left/value");
    EXPECT_EQ(ClientId("korvant", "s", "l", "left"), "korvant-s-l-left");
    // The readings are already texts and go in unchanged, without quotes, so 0.040 keeps its last
    // zero; the sequence number and the time follow them.
    EXPECT_EQ(
        ValuePayload({{"time", "0.040"}, {"Mvalue", "771"}}, 7, 0),
        "{\"time\": 0.040, \"Mvalue\": 771, \"seq\": 7, \"t\": \"1970-01-01T00:00:00.000Z\"}");
    EXPECT_EQ(OfflineStatus("port \"x\" lost"),
              "{\"online\": false, \"reason\": \"port \\\"x\\\" lost\"}");
    // JSON has no notation for NaN, so a missing number is written as null.
    EXPECT_EQ(JsonNumber(std::nan("")), "null");
    EXPECT_EQ(JsonNumber(2.5), "2.5");
    // Control characters may not stand bare in a JSON string, so the newline and the byte 1 both
    // become escapes with four hex digits.
    EXPECT_EQ(JsonString(std::string("a\nb\x01", 4)), "\"a\\u000ab\\u0001\"");
}

TEST(PublishPayload, WatchLinesParsed) {
    std::vector<std::pair<std::string, std::string>> f;
    // The numbers are kept as text and in the order of the line, so a value can be passed on with
    // the digits it came with.
    ASSERT_TRUE(ParseFlatNumbers("{\"time\": 0.040, \"Ledge\": 371, \"trk_flag\": 0}", f));
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].second, "0.040");
    EXPECT_EQ(f[2].first, "trk_flag");
    // The parser takes one flat object of plain numbers and nothing else: an unfinished exponent,
    // a trailing comma, text after the closing brace and an escaped quote in a key each make the
    // whole line fail.
    for (const char* bad : {"", "{", "{\"a\": }", "{\"a\": 1,}", "{\"a\": \"x\"}", "{\"a\": 1} x",
                            "{\"a\\\"\": 1}", "{\"a\": 1e}"})
        EXPECT_FALSE(ParseFlatNumbers(bad, f)) << bad;
}

TEST(PublishStats, CapabilityFromMovingRangeAndOverallSd) {
    StatsWindow w;
    // Values 10, 12, 11, 13 in the band 5..15: mean 11.5, sd 1.2909944, MR-bar 5/3.
    for (const double v : {10.0, 12.0, 11.0, 13.0}) w.add(v, 5, 15);
    // Taking the statistics also empties the window, so the same values cannot be reported twice.
    const WindowStats s = w.take();
    EXPECT_EQ(s.n, 4);
    EXPECT_DOUBLE_EQ(s.mean, 11.5);
    // The deviations are -1.5, 0.5, -0.5 and 1.5, and their squares add up to 5. Divided by n - 1
    // = 3 that is 1.667, whose root is 1.291.
    EXPECT_NEAR(s.sd, 1.2909944487, 1e-9);
    EXPECT_EQ(s.min, 10);
    EXPECT_EQ(s.max, 13);
    EXPECT_NEAR(s.pp, 10 / (6 * 1.2909944487), 1e-9);
    // The mean lies 6.5 above the lower limit and 3.5 below the upper one; the smaller distance
    // counts, giving 3.5 / 3.873, about 0.904.
    EXPECT_NEAR(s.ppk, 3.5 / (3 * 1.2909944487), 1e-9);
    // The moving ranges are 2, 1 and 2, on average 5/3. Dividing by 1.128, the usual constant for
    // ranges of two values, estimates the short-term spread as about 1.478, which cp and cpk use
    // in place of the overall one.
    const double within = (5.0 / 3.0) / 1.128;
    EXPECT_NEAR(s.cp, 10 / (6 * within), 1e-9);
    EXPECT_NEAR(s.cpk, 3.5 / (3 * within), 1e-9);
    EXPECT_EQ(s.outShare, 0);
    EXPECT_EQ(w.count(), 0); // the window starts again

    // Each value judged by its own band; one value has no spread.
    w.add(20, 0, 10);
    w.add(5, 0, 10);
    // 20 lies outside 0 to 10 and 5 inside, so one value of two is out.
    EXPECT_DOUBLE_EQ(w.take().outShare, 0.5);
    w.add(5, 0, 10);
    const WindowStats one = w.take();
    EXPECT_EQ(one.n, 1);
    // With a single value n - 1 is 0 and there is no moving range, so the spread and the figures
    // built on it are NaN rather than 0, which would look like a perfect process.
    EXPECT_TRUE(std::isnan(one.sd));
    EXPECT_TRUE(std::isnan(one.cpk));
    // The window is empty after the take above; taking again is allowed and gives a count of 0,
    // and its mean goes into the payload as null.
    const WindowStats none = w.take();
    EXPECT_EQ(none.n, 0);
    EXPECT_NE(StatsPayload(none, 10, 0).find("\"mean\": null"), std::string::npos);
}
