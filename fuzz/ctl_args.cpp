// korvant-ctl's command line from outside: the input split at NUL bytes into arguments, as
// argv comes. Every line either ends at once with a text (help, version, or a usage error
// that names the way to the help) or gives options a subcommand can run on: what it needs is
// there, what excludes each other is not both given, values are the arguments' bytes as
// they were, and the options written back as a command line parse to the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/state.h"
#include "compare/paramimage.h"
#include "ctl/options.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kMaxArguments = 16;

const char* const kCommands[] = {"ports", "info",  "get",   "send",        "diff",
                                 "watch", "video", "teach", "reset-minmax"};

bool known(const std::string& command) {
    for (const char* c : kCommands)
        if (command == c) return true;
    return false;
}

bool hasNewline(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.find('\n') != std::string::npos) return true;
    return false;
}

// An option's value comes whole from one argument: on its own, after '=' or after -o.
bool givenAsValue(const std::vector<std::string>& args, const std::string& value) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == value) return true;
        if (a.size() > value.size() &&
            a.compare(a.size() - value.size(), value.size(), value) == 0 &&
            (a[a.size() - value.size() - 1] == '=' || a == "-o" + value))
            return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
    return s;
}

// The options as a command line of their own.
std::vector<std::string> commandLineOf(const ctl::Options& o) {
    std::vector<std::string> args{o.command};
    if (o.demo) args.push_back("--demo");
    if (!o.port.empty()) args.push_back("--port=" + o.port);
    const char* storage = o.storage == RAM ? "ram" : "eeprom";
    if (o.command == "get") args.push_back(std::string("--from=") + storage);
    if (o.command == "send") args.push_back(std::string("--to=") + storage);
    if (!o.output.empty()) args.push_back("--output=" + o.output);
    if (!o.only.empty()) args.push_back("--only=" + joined(o.only));
    if (o.dryRun) args.push_back("--dry-run");
    if (o.json) args.push_back("--json");
    if (o.csv) args.push_back("--csv");
    if (o.count > 0) args.push_back("--count=" + std::to_string(o.count));
    if (o.seconds > 0) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", o.seconds);
        args.push_back(std::string("--seconds=") + buf);
    }
    // Whatever the files are called, they stay files.
    args.push_back("--");
    if (o.command == "send") args.push_back(o.file);
    if (o.command == "diff") {
        args.push_back(o.a);
        args.push_back(o.b);
    }
    return args;
}

bool sameOptions(const ctl::Options& x, const ctl::Options& y) {
    return x.command == y.command && x.port == y.port && x.demo == y.demo &&
           x.storage == y.storage && x.output == y.output && x.file == y.file && x.only == y.only &&
           x.dryRun == y.dryRun && x.a == y.a && x.b == y.b && x.json == y.json && x.csv == y.csv &&
           x.count == y.count && x.seconds == y.seconds;
}

void checkOptions(const std::vector<std::string>& args, const ctl::Options& o) {
    const std::string& c = o.command;
    FUZZ_CHECK(known(c) && c == args.front());
    if (c == "get" || c == "send")
        FUZZ_CHECK(o.storage == RAM || o.storage == EEPROM);
    else
        FUZZ_CHECK(o.storage == 0);
    FUZZ_CHECK(!(o.demo && !o.port.empty()));
    if (ctl::NeedsSensor(o)) FUZZ_CHECK(o.demo || !o.port.empty());
    FUZZ_CHECK(!(o.csv && o.json));
    FUZZ_CHECK(!o.json || c == "info" || c == "watch" || c == "get" || c == "diff");
    FUZZ_CHECK(!(o.json && !o.output.empty()));
    FUZZ_CHECK(!o.csv || c == "watch" || c == "video");
    FUZZ_CHECK(o.count >= 0 && o.seconds >= 0 && std::isfinite(o.seconds));
    if (c != "watch") FUZZ_CHECK(o.count == 0 && o.seconds == 0);
    FUZZ_CHECK(o.only.empty() || c == "send");
    for (const std::string& name : o.only) FUZZ_CHECK(FindParamField(name) != nullptr);
    FUZZ_CHECK(!o.dryRun || c == "send");
    FUZZ_CHECK(o.output.empty() || c == "get");
    FUZZ_CHECK((c == "send") == !o.file.empty());
    if (c != "diff") FUZZ_CHECK(o.a.empty() && o.b.empty());

    if (!o.port.empty()) FUZZ_CHECK(givenAsValue(args, o.port));
    if (!o.output.empty()) FUZZ_CHECK(givenAsValue(args, o.output));
    if (!o.file.empty()) FUZZ_CHECK(givenAsValue(args, o.file));
    if (c == "diff") FUZZ_CHECK(givenAsValue(args, o.a) && givenAsValue(args, o.b));

    const ctl::ParseResult again = ctl::ParseArguments(commandLineOf(o));
    FUZZ_CHECK(again.exitCode == -1 && again.text.empty());
    FUZZ_CHECK(sameOptions(again.options, o));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    while (!input.empty() && args.size() < kMaxArguments) {
        const std::size_t nul = input.find('\0');
        args.emplace_back(input.substr(0, nul));
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }

    const ctl::ParseResult r = ctl::ParseArguments(args);
    FUZZ_CHECK(r.exitCode == -1 || r.exitCode == ctl::EXIT_OK || r.exitCode == ctl::EXIT_USAGE);
    FUZZ_CHECK((r.exitCode == -1) == r.text.empty());
    if (r.exitCode == -1) {
        checkOptions(args, r.options);
        return 0;
    }
    FUZZ_CHECK(r.text.back() == '\n');
    if (r.exitCode == ctl::EXIT_OK) {
        FUZZ_CHECK(r.text.rfind("Usage: korvant-ctl ", 0) == 0 ||
                   r.text.rfind("korvant-ctl (KORVANT-Scope) ", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(r.text.rfind("korvant-ctl", 0) == 0);
    FUZZ_CHECK(r.text.find("--help") != std::string::npos);
    if (!hasNewline(args)) FUZZ_CHECK(r.text.find('\n') == r.text.size() - 1);
    return 0;
}
