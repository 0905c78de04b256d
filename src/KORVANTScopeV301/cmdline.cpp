#include "KORVANTScopeV301/cmdline.h"

#include <string_view>

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Options that take a value accept it as the next argument or after '='.
        auto value = [&](std::string_view name, std::string& out) {
            if (arg == name) {
                if (i + 1 >= argc) {
                    cl.error = std::string(name) + " needs a value";
                    return true;
                }
                out = argv[++i];
                return true;
            }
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
        } else if (arg == "--demo") {
            cl.demo = true;
        } else if (arg == "--help" || arg == "-h") {
            cl.help = true;
        } else if (arg == "--version") {
            cl.version = true;
        } else {
            cl.error = "unknown option: " + std::string(arg);
        }
        if (!cl.error.empty()) break;
    }
    if (cl.error.empty() && cl.demo && !cl.replay.empty())
        cl.error = "--demo and --replay both name the sensor of port 1; give one";
    return cl;
}

std::vector<char*> ArgumentsForToolkit(int argc, char** argv) {
    std::vector<char*> out;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue = arg == "--port" || arg == "--script" || arg == "--settings";
        if (i > 0 && arg == "--style") {
            ++i;
            continue;
        }
        if (i > 0 && arg.substr(0, 8) == "--style=") continue;
        out.push_back(argv[i]);
        if (i > 0 && takesValue && i + 1 < argc) out.push_back(argv[++i]);
    }
    out.push_back(nullptr);
    return out;
}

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
           "  --help          show this text\n"
           "  --version       show the version\n";
}
