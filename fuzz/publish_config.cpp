// The publisher's configuration file: whatever the reader takes, written back as
// `key = value` lines, reads back the same; a refusal names the file; the keys and values
// it takes, given to the option parser, end in a run or in one line of error, never more.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "publish/config.h"
#include "publish/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<publish::ConfigEntry> entries;
    std::string error;
    if (!publish::ParseConfigText(text, "f.conf", entries, error)) {
        FUZZ_CHECK(error.rfind("f.conf:", 0) == 0);
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    std::string again;
    int lastLine = 0;
    for (const auto& e : entries) {
        FUZZ_CHECK(!e.key.empty() && e.line > lastLine);
        FUZZ_CHECK(e.value.find('\n') == std::string::npos);
        FUZZ_CHECK(e.value.empty() || (e.value.front() != ' ' && e.value.back() != ' '));
        lastLine = e.line;
        again += e.key + " = " + e.value + "\n";
    }
    std::vector<publish::ConfigEntry> back;
    FUZZ_CHECK(publish::ParseConfigText(again, "g.conf", back, error) ||
               error.find("longer than") != std::string::npos ||
               error.find("larger than") != std::string::npos);
    if (back.size() == entries.size())
        for (std::size_t i = 0; i < back.size(); ++i)
            FUZZ_CHECK(back[i].key == entries[i].key && back[i].value == entries[i].value);

    std::vector<std::string> args = {"--broker=mqtt://h"};
    for (const auto& e : entries) {
        if (e.key == "config") continue; // a file of its own
        args.push_back("--" + e.key + "=" + e.value);
    }
    const publish::ParseResult r = publish::ParseArguments(args, {"", "/home/x"});
    FUZZ_CHECK(r.exitCode == -1 || r.exitCode == 2);
    if (r.exitCode == 2) {
        FUZZ_CHECK(!r.text.empty() && r.text.back() == '\n');
        FUZZ_CHECK(r.text.find('\n') == r.text.size() - 1);
    } else {
        FUZZ_CHECK(!r.options.host.empty() && !r.options.sensors.empty());
        FUZZ_CHECK(r.options.qos == 0 || r.options.qos == 1);
        FUZZ_CHECK(r.options.port >= 1 && r.options.port <= 65535);
    }
    return 0;
}
