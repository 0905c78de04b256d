/*
 * Turns the argument vector into a CommandLine and prepares the list of arguments Qt is to see.
 * ParseCommandLine walks the arguments once, offering each first to ToolkitOptionLength and then
 * to its own chain of options. It stops at the first mistake and leaves it as text in the error
 * field, without printing or exiting; main tests that field before it uses the rest.
 * ArgumentsForToolkit later goes over the same argv with the same ToolkitOptionLength, so both
 * passes agree on which words are Qt's.
 */
#include "KORVANTScopeV301/cmdline.h"

#include <string_view>

#include "korvant_version.h"

// Splits the text into leading digits and a suffix of at most one letter, then multiplies: "10M"
// gives 10 * 1048576 = 10485760. *bytes is written only on success, so a refused size leaves the
// caller's earlier value in place.
bool ParseByteSize(const std::string& text, std::uint64_t* bytes) {
    // Twenty characters are the longest text that can pass: 19 digits and one suffix letter.
    if (text.empty() || text.size() > 20) return false;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 19) return false; // 19 digits always fit in 64 bits
    std::uint64_t unit = 1;
    const std::string suffix = text.substr(digits);
    // Only K is also taken in lower case; "10m" and "10MB" end in the refusal below.
    if (suffix == "K" || suffix == "k")
        unit = 1024;
    else if (suffix == "M")
        unit = 1024ull * 1024;
    else if (suffix == "G")
        unit = 1024ull * 1024 * 1024;
    else if (!suffix.empty())
        return false;
    // With 1 to 19 digits stoull always has something to convert and cannot overflow, so it does
    // not throw here.
    const std::uint64_t n = std::stoull(text.substr(0, digits));
    // Dividing the limit finds an overflow before the multiplication can wrap. With G the largest
    // n is 17179869183; "17179869184G" would wrap to 0 and is refused.
    if (n == 0 || n > UINT64_MAX / unit) return false;
    *bytes = n * unit;
    return true;
}
namespace {
// Qt's own options, which every Qt program takes (QGuiApplication, QApplication and the X11
// platform's), with one dash or two, as Qt reads them: a value as the next argument, and for
// a few after '=' as well.
struct ToolkitOption {
    std::string_view name;
    bool nextValue;   // -platform NAME
    bool equalsValue; // -style=NAME
};
// The names stand without dashes and are compared whole, so "style" does not catch "stylesheet"
// and the order of entries is free. Both flags false mark a plain switch.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"session", true, false},
    {"display", true, false},
    {"geometry", true, false},
    {"name", true, false},
    {"title", true, false},
    {"visual", true, false},
    {"ncols", true, false},
    {"cmap", true, false},
    {"qmljsdebugger", false, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
    {"sync", false, false},
    {"testability", false, false},
};

// The number of arguments from argv[i] on that are one of Qt's options (1 or 2), 0 when
// argv[i] is none, -1 when its value is missing. `--style` is ours, not Qt's.
int ToolkitOptionLength(int argc, const char* const* argv, int i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, 2) == "--") {
        // Here the number of dashes decides: "--style dark" is left to ParseCommandLine, "-style
        // Fusion" goes to Qt. The eight characters compared include the '=', so "--stylesheet"
        // still reaches the table.
        if (arg == "--style" || arg.substr(0, 8) == "--style=") return 0;
        arg.remove_prefix(2);
    } else if (arg.substr(0, 1) == "-") {
        arg.remove_prefix(1);
    } else {
        return 0;
    }
    const std::size_t eq = arg.find('=');
    // Without a '=' eq is npos, and substr then keeps the whole word as the name.
    const std::string_view name = arg.substr(0, eq);
    for (const ToolkitOption& o : kToolkitOptions) {
        if (name != o.name) continue;
        // "-style=Fusion" counts as 1, while "-platform=xcb" gives 0 and ends as an unknown option
        // in ParseCommandLine.
        if (eq != std::string_view::npos) return o.equalsValue ? 1 : 0;
        // "-reverse" counts as 1. "-qmljsdebugger" without '=' gives 0, because its value is only
        // taken after the '='.
        if (!o.nextValue) return o.equalsValue ? 0 : 1;
        // "-platform xcb" counts as 2, a closing "-platform" as -1. The next word is not looked
        // at, so it is the value even if it starts with a dash.
        return i + 1 < argc ? 2 : -1;
    }
    return 0;
}
} // namespace

// Starts from the defaults in CommandLine. A repeated --port adds to the list; for the other
// options with a value the last one given wins. Fields read before a mistake stay filled in, so
// test error first.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Qt's options are Qt's to read; QApplication takes them out of the arguments.
        if (const int qt = ToolkitOptionLength(argc, argv, i); qt != 0) {
            if (qt < 0) {
                cl.error = std::string(arg) + " needs a value";
                break;
            }
            for (int k = 0; k < qt; ++k) cl.toolkit.emplace_back(argv[i + k]);
            // The loop's own ++i makes the last step: with "-platform xcb" at i = 3, i becomes 4
            // here and 5 for the next round.
            i += qt - 1;
            continue;
        }
        // Options that take a value accept it as the next argument or after '='.
        auto value = [&](std::string_view name, std::string& out) {
            // The lambda holds i and cl by reference, so taking the next argument also moves the
            // outer loop past it. True means that the name matched, not that a value was found;
            // that is why the branches below test cl.error before they use v.
            if (arg == name) {
                if (i + 1 >= argc) {
                    cl.error = std::string(name) + " needs a value";
                    return true;
                }
                out = argv[++i];
                return true;
            }
            // The '=' must follow the name directly, so "--log-rotate=daily" does not match
            // "--log" and the order of the branches does not matter. "--port=" matches with an
            // empty value.
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                arg[name.size()] == '=') {
                out = std::string(arg.substr(name.size() + 1));
                return true;
            }
            return false;
        };
        std::string v;
        if (value("--port", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--port needs a device";
                else
                    cl.ports.push_back(v);
            }
        } else if (value("--script", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--script needs a file";
                else
                    cl.script = v;
            }
        } else if (value("--settings", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--settings needs a file";
                else
                    cl.settings = v;
            }
        } else if (value("--style", v)) {
            if (cl.error.empty()) {
                if (v != "system" && v != "light" && v != "dark")
                    cl.error = "--style takes system, light or dark";
                else
                    cl.style = v;
            }
        } else if (value("--record", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--record needs a file";
                else
                    cl.record = v;
            }
        } else if (value("--replay", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--replay needs a file";
                else
                    cl.replay = v;
            }
        } else if (value("--journal", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--journal needs a file";
                else
                    cl.journal = v;
            }
        } else if (value("--log-rotate", v)) {
            if (cl.error.empty()) {
                if (v == "daily") {
                    // The two kinds of rotation exclude each other and the last one given wins:
                    // "daily" followed by "10M" ends with rotateDaily false and rotateBytes
                    // 10485760.
                    cl.rotateDaily = true;
                    cl.rotateBytes = 0;
                } else if (ParseByteSize(v, &cl.rotateBytes)) {
                    cl.rotateDaily = false;
                } else {
                    cl.error = "--log-rotate takes daily or a size such as 10M, not \"" + v + "\"";
                }
            }
        } else if (value("--log-min-free", v)) {
            // When the value is missing v is still empty; testing cl.error first keeps the "needs
            // a value" text from being replaced.
            if (cl.error.empty() && !ParseByteSize(v, &cl.logMinFree))
                cl.error = "--log-min-free takes a size such as 100M, not \"" + v + "\"";
        } else if (value("--log", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--log needs a file";
                else
                    cl.log = v;
            }
        } else if (value("--publish", v)) {
            if (cl.error.empty()) {
                if (v.empty())
                    cl.error = "--publish needs a configuration file";
                else
                    cl.publish = v;
            }
        } else if (arg == "--run") {
            cl.run = true;
        } else if (arg == "--demo") {
            cl.demo = true;
        } else if (arg == "--operator") {
            cl.operatorMode = true;
        } else if (arg == "--set-engineer-password") {
            cl.setEngineerPassword = true;
        } else if (arg == "--help" || arg == "-h") {
            cl.help = true;
        } else if (arg == "--version") {
            cl.version = true;
        } else {
            cl.error = "unknown option: " + std::string(arg);
        }
        // Leaving at once keeps the first mistake as the one reported.
        if (!cl.error.empty()) break;
    }
    // Checked after the loop because the two options may come in either order.
    if (cl.error.empty() && cl.demo && !cl.replay.empty())
        cl.error = "--demo and --replay both name the sensor of port 1; give one";
    return cl;
}

// The result holds pointers into argv, not copies, so argv must outlive it. The words kept stay in
// their order.
std::vector<char*> ArgumentsForToolkit(int argc, char** argv) {
    std::vector<char*> out;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue = arg == "--port" || arg == "--script" || arg == "--settings" ||
                                arg == "--journal" || arg == "--log" || arg == "--log-rotate" ||
                                arg == "--log-min-free" || arg == "--publish";
        // Drops the option together with its name: "prog --style dark -reverse" becomes "prog
        // -reverse". The i > 0 tests keep the program's own name whatever it is.
        if (i > 0 && arg == "--style") {
            ++i;
            continue;
        }
        if (i > 0 && arg.substr(0, 8) == "--style=") continue;
        // A Qt option and its value are copied as a pair, so a value that happens to read
        // "--style" is not dropped. A length of 2 also guarantees that argv[i + 1] exists.
        if (i > 0 && ToolkitOptionLength(argc, argv, i) == 2) {
            out.push_back(argv[i]);
            out.push_back(argv[++i]);
            continue;
        }
        out.push_back(argv[i]);
        if (i > 0 && takesValue && i + 1 < argc) out.push_back(argv[++i]);
    }
    // Main passes size() - 1 as the argument count, which leaves this null uncounted.
    out.push_back(nullptr);
    return out;
}

// The 100M named under --log-min-free repeats the default of logMinFree in CommandLine; change
// both together.
std::string UsageText() {
    return "Usage: korvant-scope [options]\n"
           "Sets up and watches one KORVANT laser measuring head on a serial port.\n"
           "\n"
           "Options:\n"
           "  --port DEVICE   list DEVICE first in the port selector (may be repeated);\n"
           "                  port 1, the first entry, is connected at start\n"
           "  --demo          run on the built-in simulated sensor (listed as port 1)\n"
           "  --script FILE   play a scripted session (see README); it starts from the\n"
           "                  defaults and remembers nothing unless --settings is given\n"
           "  --settings FILE keep the remembered settings (last port, window place, page,\n"
           "                  folders) in FILE instead of the user's settings\n"
           "  --style NAME    system (the desktop's look), light or dark\n"
           "  --record FILE   record the serial line from start-up on into FILE\n"
           "  --replay FILE   run on a recording as the sensor (listed as port 1)\n"
           "  --journal FILE  append the event journal (alarms, rule violations, port\n"
           "                  losses, time-outs, parameter writes, pieces) to FILE\n"
           "  --run           start the measurement run once the sensor is connected\n"
           "  --publish CONFIG  publish the live values to an MQTT broker, configured as\n"
           "                  for korvant-ctl publish (see README, Plant)\n"
           "  --log FILE      start the measurement log in FILE at the same moment\n"
           "  --log-rotate daily|SIZE\n"
           "                  go on in a new file each day or once a file reaches SIZE\n"
           "                  (10M, 512K, 1G); the new name keeps the stem and adds the\n"
           "                  date and time\n"
           "  --log-min-free SIZE\n"
           "                  stop logging before the disk has less than SIZE free\n"
           "                  (default 100M)\n"
           "  --operator      operator mode: nothing is written to the sensor or to a\n"
           "                  parameter file until the engineer's password unlocks it\n"
           "  --set-engineer-password\n"
           "                  ask for the engineer's password (hidden on a terminal, else\n"
           "                  one line of standard input), keep its salted hash in the\n"
           "                  settings and exit\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "Qt's own options are taken as well: -style NAME (a Qt style such as Fusion or\n"
           "Windows), -platform NAME, -reverse, -stylesheet FILE, -qwindowgeometry GEOMETRY,\n"
           "-display DISPLAY, -name NAME and the others every Qt program accepts.\n";
}

// Ends with its own newline, since main prints it with fputs, which adds none.
std::string VersionText() {
    return std::string("korvant-scope (KORVANT-Scope) ") + korvant::kVersion + "\n";
}
