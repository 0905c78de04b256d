/*
 * Turns the argument list into an Options value, or into a finished text with an exit code when
 * there is nothing to run. One table of subcommands drives it: a row's option mask decides both
 * which options the parser accepts and which lines the help shows, and its positional count
 * decides how many bare arguments are required. ParseArguments picks the row, lets Qt split the
 * arguments, then checks values and combinations in turn; the first problem ends the parse through
 * fail. No device or file is opened here, so an error in usage is reported before the sensor is
 * touched.
 */
#include "ctl/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/state.h"
#include "compare/paramimage.h"
#include "korvant_version.h"

namespace ctl {
namespace {

// One bit per option, combined in Subcommand::options. A new option needs its bit in a kCommands
// row, its registration and reading in ParseArguments, and a line in kOptionHelp. PORT stands for
// two options, --port and --demo. PORTS adds none: it only lifts the ban on repeating --port, so
// it is set together with PORT.
enum OptionBits : unsigned {
    PORT = 1u << 0,
    JSON = 1u << 1,
    CSV = 1u << 2,
    FROM = 1u << 3,
    OUTPUT = 1u << 4,
    TO = 1u << 5,
    ONLY = 1u << 6,
    DRYRUN = 1u << 7,
    COUNT = 1u << 8,
    SECONDS = 1u << 9,
    PORTS = 1u << 10, // --port may be given several times
};

// A row of the subcommand table. The name is matched exactly, synopsis and summary go into the
// help texts, and options is a mask of OptionBits.
struct Subcommand {
    const char* name;
    const char* synopsis;
    const char* summary;
    unsigned options;
    // The exact number of bare arguments, neither fewer nor more. The error texts and the copying
    // into Options know 0, 1 (the file of send) and 2 (the sides of diff).
    int positionals;
};

const Subcommand kCommands[] = {
    {"ports", "ports [--demo] [--port DEVICE]",
     "Lists the serial ports with their descriptions, as the port selector of\n"
     "korvant-scope lists them (--demo and --port put those first).",
     PORT, 0},
    {"info", "info (--port DEVICE | --demo) [--json]",
     "Checks the line, reads the hardware description and the firmware text, and\n"
     "prints them with the profile korvant-scope adapts to for this sensor.",
     PORT | JSON, 0},
    {"get", "get (--port DEVICE | --demo) --from ram|eeprom [-o FILE | --json]",
     "Reads both parameter sets and prints them as a table of field names and values\n"
     "in the units the panels show, or writes them to FILE in the parameter-file\n"
     "format, as Send to File does (-o - to standard output).",
     PORT | FROM | OUTPUT | JSON, 0},
    {"send", "send (--port DEVICE | --demo) FILE --to ram|eeprom [--only NAME,...] [--dry-run]",
     "Writes both parameter sets of the parameter file FILE, reads them back and\n"
     "compares; a read-back that differs is listed and ends with exit code 1. With\n"
     "--only, the sensor's current sets are read and written back with only the\n"
     "named fields taken from FILE. --dry-run reads, but writes nothing.",
     PORT | TO | ONLY | DRYRUN, 1},
    {"diff", "diff A B [--port DEVICE | --demo] [--json]",
     "Prints the fields in which A and B differ, with both values; each of A and B\n"
     "is ram or eeprom (the sensor's, with --port or --demo) or a parameter file\n"
     "(./ram for a file of that name). Exit code 0 when they agree, 1 when not.",
     PORT | JSON, 2},
    {"watch", "watch (--port DEVICE... | --demo) [--csv | --json] [--count N] [--seconds S]",
     "Prints live frames, one line each, stamped with the seconds since the first\n"
     "request, until N frames (of each sensor), S seconds or an interrupt (Ctrl-C).\n"
     "--port given several times watches several sensors at once, each at its own\n"
     "rate; every line then begins with its port (\"port\" in JSON, the first CSV\n"
     "column). A sensor that stops answering is named on standard error and the\n"
     "others go on; the exit code is then 3.",
     PORT | PORTS | CSV | JSON | COUNT | SECONDS, 0},
    {"video", "video (--port DEVICE | --demo) [--csv]",
     "Reads one video line and prints it with the threshold curve the video graph\n"
     "shows: position, video sample, threshold.",
     PORT | CSV, 0},
    {"teach", "teach (--port DEVICE | --demo)",
     "Teaches the current measured value as the setpoint, as the Teach button does,\n"
     "and prints the new setpoint.",
     PORT, 0},
    {"reset-minmax", "reset-minmax (--port DEVICE | --demo)",
     "Resets the maximum and minimum of the analog output, as the Reset button does.", PORT, 0},
};

// Help text for one option bit. A null text means that jsonHelp supplies it for the subcommand at
// hand. The table's order is the order in which CommandHelp prints the lines.
struct OptionHelp {
    unsigned bit;
    const char* text;
};
const OptionHelp kOptionHelp[] = {
    {PORT, "  --port DEVICE      the sensor's serial port (/dev/ttyUSB0, ttyS0, COM3)\n"
           "  --demo             the built-in simulated sensor instead of a port\n"},
    {FROM, "  --from ram|eeprom  the sensor's RAM or EEPROM\n"},
    {OUTPUT, "  -o, --output FILE  write the sets to FILE instead of printing them\n"
             "                     (- for standard output)\n"},
    {TO, "  --to ram|eeprom    the sensor's RAM or EEPROM\n"},
    {ONLY, "  --only NAME,...    write only these fields (names as get prints them)\n"},
    {DRYRUN, "  --dry-run          write nothing; print what would be written\n"},
    {CSV, "  --csv              comma-separated values with a header line\n"},
    {JSON, nullptr}, // its text depends on the subcommand (jsonHelp)
    {COUNT, "  --count N          stop after N frames\n"},
    {SECONDS, "  --seconds S        stop after S seconds\n"},
};

// Ends both the general help and that of a subcommand. The numbers are written out by hand and
// have to agree with enum ExitCode in options.h.
const char* kExitCodes = "Exit codes: 0 success, 1 a difference (diff) or a read-back that differs "
                         "(send),\n2 bad usage or a file that cannot be read or written, 3 no "
                         "answer from the sensor,\n4 the port cannot be opened.\n";

const char* jsonHelp(const std::string& command) {
    if (command == "watch") return "  --json             one JSON object a line, a frame each\n";
    if (command == "info")
        return "  --json             one JSON object: lineCheck, hardware, firmware, profile\n";
    if (command == "get") return "  --json             one JSON object: storage and every field\n";
    // Reached by diff, the one remaining subcommand with the JSON bit. Another subcommand given
    // that bit would show this text too, unless it gets a branch of its own above.
    return "  --json             one JSON object: both sides and the fields that differ\n";
}

// Exact, case-sensitive lookup. The pointer leads into the static table and stays valid for the
// whole run; null means that there is no such subcommand.
const Subcommand* findCommand(const std::string& name) {
    for (const Subcommand& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Builds the one-line usage error, with the options left at their defaults. fail("get", "needs
// --from ram or --from eeprom") gives "korvant-ctl get: needs --from ram or --from eeprom (see
// korvant-ctl get --help)". An empty command leaves the bare program name in both places.
ParseResult fail(const std::string& command, const std::string& message) {
    ParseResult r;
    r.exitCode = EXIT_USAGE;
    const std::string who = command.empty() ? "korvant-ctl" : "korvant-ctl " + command;
    r.text = who + ": " + message + " (see " + who + " --help)\n";
    return r;
}

// Arguments are bytes, as file and device names are: each byte goes through the parser as one
// character and comes back as it was.
QString fromBytes(const std::string& bytes) {
    // Latin-1 maps bytes 0 to 255 onto the characters of the same number, so bytesOf can undo it
    // without loss. A two-byte UTF-8 letter in a file name is two characters inside the parser and
    // the same two bytes afterwards; a decoding by locale could replace bytes that are not valid
    // there.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string bytesOf(const QString& text) {
    return text.toLatin1().toStdString();
}

// RAM, Ram and ram alike: the storages are names, not files.
bool parseStorage(const QString& text, int& storage) {
    if (text.compare(QLatin1String("ram"), Qt::CaseInsensitive) == 0) {
        storage = RAM;
        return true;
    }
    if (text.compare(QLatin1String("eeprom"), Qt::CaseInsensitive) == 0) {
        storage = EEPROM;
        return true;
    }
    return false;
}

} // namespace

// Only the lower-case spellings name the sensor's storages; anything else, "./ram" included, is
// taken as a file. NeedsSensor tells the two apart by the 0, which relies on RAM and EEPROM both
// being nonzero.
int StorageOf(const std::string& side) {
    if (side == "ram") return RAM;
    if (side == "eeprom") return EEPROM;
    return 0;
}

bool NeedsSensor(const Options& o) {
    if (o.command == "ports") return false;
    // One side in the sensor is enough: "diff ram a.par" needs a port, "diff a.par b.par" compares
    // two files without one.
    if (o.command == "diff") return StorageOf(o.a) != 0 || StorageOf(o.b) != 0;
    return true;
}

std::string UsageText() {
    std::string text = "Usage: korvant-ctl SUBCOMMAND [options]\n"
                       "Sets up a KORVANT laser measuring head from the command line, with the "
                       "protocol of\nkorvant-scope. Data goes to standard output, errors in one "
                       "line to standard error.\n\nSubcommands:\n";
    for (const Subcommand& c : kCommands) text += std::string("  ") + c.synopsis + "\n";
    // publish has no row in kCommands, because main hands it on before ParseArguments is called;
    // its line is therefore added by hand.
    text += "  publish --broker URL (--sensor ID=DEVICE... | --demo) [options]\n";
    text += "\n'korvant-ctl SUBCOMMAND --help' describes one. --version prints the version.\n\n";
    text += kExitCodes;
    return text;
}

std::string CommandHelp(const std::string& command) {
    const Subcommand* c = findCommand(command);
    // An unknown name gets the general help, so the caller need not check it first.
    if (c == nullptr) return UsageText();
    std::string text =
        std::string("Usage: korvant-ctl ") + c->synopsis + "\n" + c->summary + "\n\n";
    text += "Options:\n";
    // Shows just the options in the subcommand's mask. teach has PORT alone and lists --port and
    // --demo; get also lists --from, -o and --json. The null test matters, since a null pointer
    // must not be appended to a std::string.
    for (const OptionHelp& o : kOptionHelp)
        if (c->options & o.bit) text += o.text != nullptr ? o.text : jsonHelp(command);
    text += "  -h, --help         this text\n\n";
    text += kExitCodes;
    return text;
}

// The result's exitCode stays -1 only if the options are complete and consistent; any other value
// tells main to print the text and end. main calls this before it creates QCoreApplication, so
// nothing here may depend on an application object.
ParseResult ParseArguments(const std::vector<std::string>& args) {
    if (args.empty()) return fail("", "a subcommand is needed");
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
        ParseResult r;
        r.exitCode = EXIT_OK;
        r.text = UsageText();
        return r;
    }
    if (first == "--version") {
        ParseResult r;
        r.exitCode = EXIT_OK;
        r.text = std::string("korvant-ctl (KORVANT-Scope) ") + korvant::kVersion + "\n";
        return r;
    }
    const Subcommand* sub = findCommand(first);
    if (sub == nullptr) {
        // Catches an option put in front, as in "--json get", and explains the order instead of
        // calling it an unknown subcommand.
        if (!first.empty() && first[0] == '-')
            return fail("", "the subcommand comes first, options after it; '" + first +
                                "' is no subcommand");
        return fail("", "unknown subcommand '" + first + "'");
    }
    const std::string command = first;

    QCommandLineParser parser;
    // Letters after a single dash are read as short options, and what follows one that takes a
    // value is its value: "-oset.par" means -o with "set.par".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption port("port", {}, "device");
    const QCommandLineOption demo("demo");
    const QCommandLineOption json("json");
    const QCommandLineOption csv("csv");
    const QCommandLineOption from("from", {}, "storage");
    const QCommandLineOption output(QStringList{"o", "output"}, {}, "file");
    const QCommandLineOption to("to", {}, "storage");
    const QCommandLineOption only("only", {}, "names");
    const QCommandLineOption dryRun("dry-run");
    const QCommandLineOption count("count", {}, "n");
    const QCommandLineOption seconds("seconds", {}, "s");
    parser.addOption(help);
    const unsigned bits = sub->options;
    // Only the subcommand's own options are registered, so "teach --json" is refused by the parser
    // itself as an unknown option. The blocks further down test the same bits before they query an
    // option, which keeps the parser from being asked about one it was never given.
    if (bits & PORT) parser.addOptions({port, demo});
    if (bits & JSON) parser.addOption(json);
    if (bits & CSV) parser.addOption(csv);
    if (bits & FROM) parser.addOption(from);
    if (bits & OUTPUT) parser.addOption(output);
    if (bits & TO) parser.addOption(to);
    if (bits & ONLY) parser.addOption(only);
    if (bits & DRYRUN) parser.addOption(dryRun);
    if (bits & COUNT) parser.addOption(count);
    if (bits & SECONDS) parser.addOption(seconds);

    // The parser skips the first entry as the program name. The loop starts at 1 because args[0]
    // is the subcommand, which would otherwise count as a positional argument.
    QStringList list{QStringLiteral("korvant-ctl")};
    for (std::size_t i = 1; i < args.size(); ++i) list << fromBytes(args[i]);
    // parse only reports failure, where process would print and exit by itself; this way the text
    // and exit code go back through ParseResult.
    if (!parser.parse(list)) {
        // Qt names an unknown option without its dashes; say it as it was written.
        if (!parser.unknownOptionNames().isEmpty()) {
            const std::string name = bytesOf(parser.unknownOptionNames().first());
            // A one-letter name is first assumed to have had one dash. The loop corrects that if
            // the arguments hold the long form, alone or with a value: "--x" and "--x=3" are both
            // reported as '--x'.
            std::string written = (name.size() == 1 ? "-" : "--") + name;
            for (std::size_t i = 1; i < args.size(); ++i)
                if (args[i] == "--" + name || args[i].rfind("--" + name + "=", 0) == 0)
                    written = "--" + name;
            return fail(command, "unknown option '" + written + "'");
        }
        // Qt's texts read "Unknown option 'x'."; they go inside a sentence of ours.
        std::string why = bytesOf(parser.errorText());
        // "Missing value after '--from'." becomes "missing value after '--from'": the full stop
        // goes because fail appends its hint, and adding 32 turns an ASCII capital into its small
        // letter.
        if (!why.empty() && why.back() == '.') why.pop_back();
        if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] + 32);
        return fail(command, why);
    }
    // Comes before the checks on required arguments, so "send --help" works without a file or a
    // port. An unknown option has already failed by now, even beside --help.
    if (parser.isSet(help)) {
        ParseResult r;
        r.exitCode = EXIT_OK;
        r.text = CommandHelp(command);
        return r;
    }

    ParseResult r;
    Options& o = r.options;
    o.command = command;
    const QStringList positional = parser.positionalArguments();
    // The index of the first surplus argument equals the allowed count: for "send a b" the count
    // is 1, and value(1) is "b".
    if (positional.size() > sub->positionals)
        return fail(command,
                    "unexpected argument '" + bytesOf(positional.value(sub->positionals)) + "'");
    if (positional.size() < sub->positionals)
        return fail(command, sub->positionals == 2 ? "needs two sides to compare"
                                                   : "needs a parameter file");
    // values gathers what was given under all names of an option, so "-o a --output b" counts as
    // two. Flags such as --json carry no values and may be repeated. Without this check a later
    // value would silently win over an earlier one.
    for (const QString& name : parser.optionNames())
        if (parser.values(name).size() > 1 && !(name == QLatin1String("port") && (bits & PORTS)))
            return fail(command, (name.size() == 1 ? "-" : "--") + bytesOf(name) +
                                     " is given more than once");

    if (bits & PORT) {
        o.demo = parser.isSet(demo);
        if (parser.isSet(port)) {
            for (const QString& device : parser.values(port)) {
                o.ports.push_back(bytesOf(device));
                // An empty device has to stop here, because the final check reads an empty port as
                // no port at all.
                if (o.ports.back().empty()) return fail(command, "--port needs a device");
                // Compares the device just added with those before it; i + 1 < size leaves out the
                // new one itself.
                for (std::size_t i = 0; i + 1 < o.ports.size(); ++i)
                    if (o.ports[i] == o.ports.back())
                        return fail(command, "--port " + o.ports.back() + " is given twice");
            }
            // Subcommands that work with a single sensor can read port, while watch has the whole
            // list. front is valid, as isSet means that at least one value was stored.
            o.port = o.ports.front();
            if (o.demo) return fail(command, "--port and --demo exclude each other");
        }
    }
    if (bits & FROM) {
        if (!parser.isSet(from)) return fail(command, "needs --from ram or --from eeprom");
        if (!parseStorage(parser.value(from), o.storage))
            return fail(command,
                        "--from takes ram or eeprom, not '" + bytesOf(parser.value(from)) + "'");
    }
    // Shares the storage field with --from. No row of the table has both bits, so neither
    // overwrites the other.
    if (bits & TO) {
        if (!parser.isSet(to)) return fail(command, "needs --to ram or --to eeprom");
        if (!parseStorage(parser.value(to), o.storage))
            return fail(command,
                        "--to takes ram or eeprom, not '" + bytesOf(parser.value(to)) + "'");
    }
    if ((bits & OUTPUT) && parser.isSet(output)) {
        o.output = bytesOf(parser.value(output));
        if (o.output.empty()) return fail(command, "-o needs a file");
    }
    if ((bits & ONLY) && parser.isSet(only)) {
        // split keeps empty parts, so "a,,b" and a trailing comma are refused instead of skipped.
        for (const QString& item : parser.value(only).split(QLatin1Char(','))) {
            // Trims as bytes, where only ASCII whitespace counts, so "a, b" works. On a QString
            // the character for byte 0xA0 is a no-break space and would be trimmed too, damaging a
            // UTF-8 name that ends in that byte.
            const std::string name = item.toLatin1().trimmed().toStdString();
            if (name.empty()) return fail(command, "--only needs field names, separated by commas");
            // One unknown name rejects the whole command, so a misspelt field is found before
            // anything is sent.
            if (FindParamField(name) == nullptr)
                return fail(command, "--only: unknown field '" + name +
                                         "' (korvant-ctl get prints the field names)");
            o.only.push_back(name);
        }
    }
    o.dryRun = (bits & DRYRUN) && parser.isSet(dryRun);
    o.json = (bits & JSON) && parser.isSet(json);
    o.csv = (bits & CSV) && parser.isSet(csv);
    if (o.json && o.csv) return fail(command, "--csv and --json exclude each other");
    if (o.json && !o.output.empty()) return fail(command, "-o and --json exclude each other");
    if ((bits & COUNT) && parser.isSet(count)) {
        const std::string text = bytesOf(parser.value(count));
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so a value left from
        // earlier would look like a failure.
        errno = 0;
        const long n = std::strtol(text.c_str(), &end, 10);
        // A nonzero *end means that text follows the number, as in "5s", and errno catches values
        // too large for long. Zero is refused because a count of 0 in Options means no limit.
        if (text.empty() || *end != '\0' || errno != 0 || n <= 0)
            return fail(command, "--count takes a whole number above 0, not '" + text + "'");
        o.count = n;
    }
    if ((bits & SECONDS) && parser.isSet(seconds)) {
        const std::string text = bytesOf(parser.value(seconds));
        char* end = nullptr;
        errno = 0;
        // strtod takes its decimal point from the current locale. main parses before it creates
        // QCoreApplication, which on Unix adopts the user's locale.
        const double s = std::strtod(text.c_str(), &end);
        // isfinite is needed beside errno: strtod accepts "inf" and "nan" without an error, and
        // nan would also pass the test s <= 0. "1e999" is out of range and is caught by errno.
        if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(s) || s <= 0)
            return fail(command, "--seconds takes a number above 0, not '" + text + "'");
        o.seconds = s;
    }
    // Indexing is within bounds here, since the count was checked above to be exactly
    // sub->positionals.
    if (sub->positionals == 1) o.file = bytesOf(positional[0]);
    if (sub->positionals == 2) {
        o.a = bytesOf(positional[0]);
        o.b = bytesOf(positional[1]);
    }
    // An empty argument, as in send "", passes the count check but names no file.
    if (o.command == "send" && o.file.empty()) return fail(command, "needs a parameter file");
    // Runs last because it needs the sides of diff as well as the port options. ports and a diff
    // of two files get through without a sensor.
    if (NeedsSensor(o) && o.port.empty() && !o.demo)
        return fail(command, o.command == "diff" ? "comparing with ram or eeprom needs --port "
                                                   "DEVICE or --demo"
                                                 : "needs --port DEVICE or --demo");
    return r;
}

} // namespace ctl
