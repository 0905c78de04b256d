/*
 * Runs one korvant-ctl subcommand and turns its outcome into an exit code. Run builds a Session,
 * which makes one Sensor per port, and Session::run picks the subcommand by name. The helpers that
 * open ports, ask the sensor or read files throw a Failure, which run prints to the error stream
 * and turns into the code; results go to the output stream. Subcommands that talk to a sensor call
 * open first. Only watch prints values from several sensors; the others take theirs from the
 * first.
 */
#include "ctl/commands.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <memory>

#include "com232/frames.h"
#include "com232/hardware.h"
#include "com232/link.h"
#include "com232/profile.h"
#include "com232/sensor.h"
#include "common/json_text.h"
#include "common/state.h"
#include "compare/paramimage.h"
#include "compare/sensorsets.h"
#include "platform/checked_file.h"
#include "platform/com.h"
#include "platform/events.h"
#include "platform/runtime.h"
#include "platform/serial_linux.h"
#include "platform/timing.h"

namespace ctl {

// Ends the watch loop once it is no longer 0. The type lets a signal handler set it while the loop
// reads it; the loop looks at it at the start of a pass and again before it sleeps.
volatile std::sig_atomic_t interrupted = 0;
std::string sysfsRoot = "/sys";

namespace {

constexpr int kNameWidth = 22;

// A failure ends the subcommand with its exit code; the text goes to standard error.
struct Failure {
    int code;
    std::string text;
};

// One run of one subcommand. It owns the sensors but keeps only references to the options and both
// streams, so those must outlive it.
class Session {
  public:
    Session(const Options& o, std::ostream& out, std::ostream& err) : o_(o), out_(out), err_(err) {
        // Sensor n is port n of the port list (main puts the devices there in order).
        const std::size_t n = std::max<std::size_t>(1, o.ports.size());
        // An empty port list still makes one sensor, so sensor() has a front element to return in
        // every session.
        for (std::size_t i = 0; i < n; ++i)
            sensors_.push_back(std::make_unique<Sensor>(static_cast<int>(i) + 1));
    }
    ~Session() {
        // This also happens after a Failure, since run catches it, so ports opened before the
        // failure are closed too.
        for (auto& s : sensors_) s->close();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run();

  private:
    const Options& o_;
    std::ostream& out_;
    std::ostream& err_;
    std::vector<std::unique_ptr<Sensor>> sensors_;
    Sensor& sensor() { return *sensors_.front(); }

    int ports();
    int info();
    int get();
    int send();
    int diff();
    int watch();
    int video();
    int teach();
    int resetMinMax();

    void open();
    void open(Sensor& sensor, const std::string& name);
    void check(bool ok) {
        // The text is the first sensor's last failure; a step on another sensor needs the overload
        // that is given its text.
        if (!ok) throw Failure{EXIT_NO_ANSWER, ownText(sensor().lastFailure())};
    }
    void check(bool ok, const std::string& fail) {
        if (!ok) throw Failure{EXIT_NO_ANSWER, ownText(fail)};
    }
    // Set 1 as the sensor holds it in RAM: the set its live requests carry.
    void readSet1();
    std::string portName(std::size_t i) const;
    // The failure text as korvant-ctl says it, for sensor `index`.
    std::string ownText(const std::string& fail, std::size_t index = 0) const;
    ParamImage readSets(int storage, const ParamImage& carried = {});
    ParamImage readFile(const std::string& path);
    void row(const std::string& name, const std::string& value);
    void table(const ParamImage& image);
};

std::string jsonString(const std::string& text) {
    return jsontext::Quoted(text);
}

// A text as long as the column or longer still gets one space, so it never runs into the next
// column: with width 14, "123" gets 11 spaces and a text of 14 characters gets one.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

int Session::run() {
    try {
        const std::string& c = o_.command;
        if (c == "ports") return ports();
        if (c == "info") return info();
        if (c == "get") return get();
        if (c == "send") return send();
        if (c == "diff") return diff();
        if (c == "watch") return watch();
        if (c == "video") return video();
        if (c == "teach") return teach();
        if (c == "reset-minmax") return resetMinMax();
        throw Failure{EXIT_USAGE, "unknown subcommand '" + c + "'"};
    } catch (const Failure& f) {
        // Results already written go out before the error text, so the two keep their order when
        // both streams end at the same place.
        out_.flush();
        err_ << "korvant-ctl: " << f.text << '\n';
        err_.flush();
        return f.code;
    }
}

std::string Session::portName(std::size_t i) const {
    if (o_.demo) return "the simulated sensor";
    return i < o_.ports.size() ? o_.ports[i] : o_.port;
}

// The link's lost-port text asks a person at the window to choose a port; here the port is the
// one given on the command line.
std::string Session::ownText(const std::string& fail, std::size_t index) const {
    const std::string tail = " lost - choose a port to reconnect";
    // A text counts as the lost-port text when it starts with "Port ", ends with the tail and has
    // at least one character between. The tail is 34 characters long, so a text of up to 39 is
    // returned unchanged; testing the length first also keeps the subtraction below from wrapping.
    // "Port COM3 lost - choose a port to reconnect" becomes "port COM3 lost", with the name given
    // on the command line in place of COM3 if there is one.
    if (fail.rfind("Port ", 0) != 0 || fail.size() <= 5 + tail.size() ||
        fail.compare(fail.size() - tail.size(), tail.size(), tail) != 0)
        return fail;
    const std::string given = index < o_.ports.size() ? o_.ports[index] : o_.port;
    const std::string name = given.empty() ? fail.substr(5, fail.size() - 5 - tail.size()) : given;
    return "port " + name + " lost";
}

void Session::open() {
    // The first port that fails to open ends the subcommand; later ones are not tried.
    for (std::size_t i = 0; i < sensors_.size(); ++i) open(*sensors_[i], portName(i));
}

void Session::open(Sensor& s, const std::string& name) {
    const int rc = s.open();
    if (rc >= 0) return;
    std::string why = OpenErrorText(rc);
    std::error_code ec;
    // What the path is says more than the port layer's "Unknown system error".
    if (rc == COM_ERR_UNKNOWN && *ComOpenProblem() != '\0')
        why = ComOpenProblem();
    else if (rc == COM_ERR_UNKNOWN && name.find('/') != std::string::npos &&
             !std::filesystem::exists(name, ec))
        why = "no such device";
    throw Failure{EXIT_NO_PORT, "cannot open " + name + ": " + why};
}

ParamImage Session::readSets(int storage, const ParamImage& carried) {
    ParamImage image{};
    std::string fail;
    // check takes fail by reference and looks at it only after the read is done, so the text is
    // right whichever argument is evaluated first.
    check(ReadSensorSets(sensor().link(), storage, carried, image, fail), fail);
    return image;
}

void Session::readSet1() {
    std::string fail;
    for (auto& s : sensors_) {
        SetImage set1{};
        // Nothing is known of the set yet, so the request carries zeros. The reply is then kept in
        // the Sensor, where set(0) finds it.
        check(ReadSensorSet(s->link(), RAM, 0, SetImage{}, set1, fail), fail);
        Sensor::Words words{};
        std::copy(set1.begin(), set1.end(), words.begin());
        s->setSet(0, words);
    }
}

ParamImage Session::readFile(const std::string& path) {
    ParamImage image{};
    std::string reason;
    if (!ReadImageFile(path.c_str(), image, reason))
        throw Failure{EXIT_USAGE, path + ": Parameter file not read: " + reason};
    return image;
}

void Session::row(const std::string& name, const std::string& value) {
    out_ << padded(name, kNameWidth) << value << '\n';
}

void Session::table(const ParamImage& image) {
    // calSlope is shown divided by this scale, so callers read the hardware before they ask for
    // the table.
    const std::uint32_t scale = SlopeScaleOf(sensor().hardware());
    for (const ParamField& f : ParamFields()) row(f.name, PanelText(image, f, scale));
}

// ---- subcommands ------------------------------------------------------------------------------

int Session::ports() {
    for (const auto& entry : platform::ComPortList()) out_ << platform::ComPortLabel(entry) << '\n';
    return EXIT_OK;
}

int Session::info() {
    open();
    Sensor& head = sensor();
    // Each of the three checks ends the subcommand if it fails, so the output below is written
    // only when all answers are in.
    check(head.checkLine());
    Sensor::pause();
    check(head.readHardware());
    Sensor::pause();
    check(head.readFirmware());
    const std::string& firmware = head.firmware();
    const HardwareInfo& hw = head.hardware();
    const ProfileValues& pv = head.profile();

    const ProfileRow r = SelectProfileRow(hw.ccdtype, hw.ccdresolution, hw.softversion);
    const SwitchCaptions captions = CaptionsOf(r.captions, hw.softversion);
    const bool analogOutput = hw.pcbtype == 100 || hw.pcbtype == 101;
    // One list serves both the JSON and the plain output, so names and order match in the two.
    const struct {
        const char* name;
        std::uint16_t value;
    } hardware[] = {
        {"ccdtype", hw.ccdtype},
        {"ccdmaxpixel", hw.ccdmaxpixel},
        {"ccdresolution", hw.ccdresolution},
        {"pcbtype", hw.pcbtype},
        {"ccdvirtpixel", hw.ccdvirtpixel},
        {"ccdsubpixel", hw.ccdsubpixel},
        {"ccdpixB", hw.ccdpixB},
        {"ccdpixE", hw.ccdpixE},
        {"softversion", hw.softversion},
        {"adcmax", hw.adcmax},
    };
    const struct {
        const char* name;
        unsigned value;
    } profile[] = {
        {"pixB", pv.pixB},
        {"pixE", pv.pixE},
        {"ADCMAX", pv.adcMax},
        {"YAXISMAX", pv.yAxisMax},
        {"slopeScale", SlopeScaleOf(hw)},
    };
    // A constant is enough here: had the line check failed, the first check would have left the
    // function.
    const std::string line = "Echo Check - Line Ok!";
    // A USB-serial adapter holds replies back for up to this long (where sysfs tells).
    const int latencyMs =
        o_.port.empty() ? -1 : platform::core::UsbLatencyTimerMs(o_.port, sysfsRoot);

    if (o_.json) {
        out_ << "{\"lineCheck\": " << jsonString(line) << ", \"hardware\": {";
        const char* sep = "";
        for (const auto& h : hardware) {
            out_ << sep << '"' << h.name << "\": " << h.value;
            sep = ", ";
        }
        out_ << "}, \"firmware\": " << jsonString(firmware) << ", \"profile\": {";
        sep = "";
        for (const auto& p : profile) {
            out_ << sep << '"' << p.name << "\": " << p.value;
            sep = ", ";
        }
        const auto text = [](const char* t) { return t ? jsonString(t) : std::string("null"); };
        out_ << ", \"gainOnText\": " << text(captions.on)
             << ", \"gainOffText\": " << text(captions.off)
             << ", \"setting11Dimmed\": " << (r.dimSetting11 ? "true" : "false")
             << ", \"analogOutputEnabled\": " << (analogOutput ? "true" : "false")
             << ", \"stripYMax\": "
             << (r.stripToMaxPixel ? std::to_string(hw.ccdmaxpixel) : std::string("null"))
             << "}, \"latencyTimerMs\": "
             << (latencyMs >= 0 ? std::to_string(latencyMs) : std::string("null")) << "}\n";
        return EXIT_OK;
    }
    row("lineCheck", line);
    for (const auto& h : hardware) row(h.name, std::to_string(h.value));
    row("firmware", firmware);
    for (const auto& p : profile) row(p.name, std::to_string(p.value));
    row("gainOnText", captions.on ? captions.on : "unchanged");
    row("gainOffText", captions.off ? captions.off : "unchanged");
    row("setting11Dimmed", r.dimSetting11 ? "yes" : "no");
    row("analogOutputEnabled", analogOutput ? "yes" : "no");
    row("stripYMax", r.stripToMaxPixel ? std::to_string(hw.ccdmaxpixel) : "unchanged");
    // A negative value means no latency is known: the JSON says null, the plain form leaves the
    // row out.
    if (latencyMs >= 0) row("latencyTimer", std::to_string(latencyMs) + " ms");
    return EXIT_OK;
}

int Session::get() {
    // A pipe, a device or a folder named with -o is said before the sensor is asked.
    if (!o_.output.empty() && o_.output != "-" && !platform::NotRegularFileText(o_.output).empty())
        throw Failure{EXIT_USAGE,
                      o_.output + ": Parameter file not written: " + "not a regular file"};
    open();
    check(sensor().readHardware());
    Sensor::pause();
    const ParamImage image = readSets(o_.storage);
    if (o_.json) {
        out_ << "{\"storage\": " << jsonString(o_.storage == EEPROM ? "eeprom" : "ram")
             << ", \"fields\": {";
        const char* sep = "";
        for (const ParamField& f : ParamFields()) {
            out_ << sep << jsonString(f.name) << ": "
                 << PanelText(image, f, SlopeScaleOf(sensor().hardware()));
            sep = ", ";
        }
        out_ << "}}\n";
        return EXIT_OK;
    }
    if (o_.output.empty()) {
        table(image);
        return EXIT_OK;
    }
    if (o_.output == "-") {
        out_ << ImageFileText(image);
        return EXIT_OK;
    }
    std::string reason;
    if (!WriteImageFile(o_.output.c_str(), image, reason))
        throw Failure{EXIT_USAGE, o_.output + ": Parameter file not written: " + reason};
    return EXIT_OK;
}

int Session::send() {
    // The file is read before the port is opened, so a file that cannot be used ends the
    // subcommand with the sensor untouched.
    const ParamImage fromFile = readFile(o_.file);
    open();
    check(sensor().readHardware());
    ParamImage toWrite = fromFile;
    // With single fields chosen, the sensor's present values are the base and only those fields
    // come from the file; the rest is written back as it was read. FindParamField's result is used
    // unchecked, so the names must be known fields by now.
    if (!o_.only.empty()) {
        Sensor::pause();
        toWrite = readSets(o_.storage);
        for (const std::string& name : o_.only) CopyField(toWrite, fromFile, *FindParamField(name));
    }
    // The steps up to here only read, so a dry run shows the values that would be written and
    // changes nothing.
    if (o_.dryRun) {
        table(toWrite);
        return EXIT_OK;
    }
    // Both sets are written even for one chosen field. When the second write fails, the first has
    // already been done.
    for (int set = 0; set < 2; ++set) {
        Sensor::pause();
        const SetImage words = SetOf(toWrite, set);
        Sensor::Words frameWords{};
        std::copy(words.begin(), words.end(), frameWords.begin());
        check(sensor().writeSet(o_.storage, set, frameWords));
    }
    Sensor::pause();
    // The storage just written is read again and compared by field: each difference goes to the
    // output as a row, their number to the error stream through the Failure.
    const ParamImage readBack = readSets(o_.storage, toWrite);
    const std::vector<FieldDifference> diffs =
        DiffImages(toWrite, readBack, SlopeScaleOf(sensor().hardware()));
    if (diffs.empty()) return EXIT_OK;
    for (const FieldDifference& d : diffs)
        out_ << padded(d.field->name, kNameWidth) << padded(d.a, 14) << d.b << '\n';
    throw Failure{EXIT_DIFFERS, std::string("the read-back of ") + StorageName(o_.storage) +
                                    " differs from what was written in " +
                                    std::to_string(diffs.size()) +
                                    (diffs.size() == 1 ? " field" : " fields")};
}

int Session::diff() {
    // StorageOf gives 0 for a side that is a file. Files are read first, so an unreadable one is
    // reported before a port is opened.
    const int storageA = StorageOf(o_.a);
    const int storageB = StorageOf(o_.b);
    ParamImage a{};
    ParamImage b{};
    if (storageA == 0) a = readFile(o_.a);
    if (storageB == 0) b = readFile(o_.b);
    std::uint32_t scale = SlopeScaleOf(HardwareInfo{}); // two files: no sensor says otherwise
    if (storageA != 0 || storageB != 0) {
        open();
        check(sensor().readHardware());
        scale = SlopeScaleOf(sensor().hardware());
        if (storageA != 0) {
            Sensor::pause();
            a = readSets(storageA);
        }
        if (storageB != 0) {
            Sensor::pause();
            b = readSets(storageB);
        }
    }
    const std::vector<FieldDifference> diffs = DiffImages(a, b, scale);
    if (o_.json) {
        out_ << "{\"a\": " << jsonString(o_.a) << ", \"b\": " << jsonString(o_.b)
             << ", \"differences\": [";
        const char* sep = "";
        for (const FieldDifference& d : diffs) {
            out_ << sep << "{\"field\": " << jsonString(d.field->name) << ", \"a\": " << d.a
                 << ", \"b\": " << d.b << '}';
            sep = ", ";
        }
        out_ << "]}\n";
    } else if (!diffs.empty()) {
        // Headed by the two sides as given; nothing at all when they agree.
        out_ << padded("field", kNameWidth) << padded(o_.a, 14) << o_.b << '\n';
        for (const FieldDifference& d : diffs)
            out_ << padded(d.field->name, kNameWidth) << padded(d.a, 14) << d.b << '\n';
    }
    // Differences set the exit code but write no error text, as they are a result and not a
    // failure.
    return diffs.empty() ? EXIT_OK : EXIT_DIFFERS;
}

// Requests are sent without waiting for the reply. Each pass over the sensors collects what has
// come in, prints it and asks that sensor again, then sleeps until the next event or deadline. The
// count, the time, an interrupt, a failed output or the loss of the last sensor ends it.
int Session::watch() {
    open();
    // The live requests carry set 1, as the run loop's do: the sensor's own.
    readSet1();

    using Live = Sensor::Live;
    // Signed where the desktop shows a signed value: the micrometres, as a 32-bit number.
    const struct {
        const char* name;
        long long (*value)(const Live&);
    } columns[] = {
        {"Ledge", [](const Live& v) { return static_cast<long long>(v.Ledge); }},
        {"Redge", [](const Live& v) { return static_cast<long long>(v.Redge); }},
        {"Mvalue", [](const Live& v) { return static_cast<long long>(v.Mvalue); }},
        {"umValue",
         [](const Live& v) {
             // Read as signed 32 bits: 4294967295 prints as -1, where widening it directly would
             // print the large number.
             return static_cast<long long>(static_cast<std::int32_t>(v.umValue));
         }},
        {"setpoint", [](const Live& v) { return static_cast<long long>(v.setpoint); }},
        {"tolerance", [](const Live& v) { return static_cast<long long>(v.tolerance); }},
        {"edcnt", [](const Live& v) { return static_cast<long long>(v.edcnt); }},
        {"mvstart", [](const Live& v) { return static_cast<long long>(v.mvstart); }},
        {"mvend", [](const Live& v) { return static_cast<long long>(v.mvend); }},
        {"dynpow", [](const Live& v) { return static_cast<long long>(v.dynpow); }},
        {"anaMax", [](const Live& v) { return static_cast<long long>(v.anaMax); }},
        {"anaMin", [](const Live& v) { return static_cast<long long>(v.anaMin); }},
        {"in0", [](const Live& v) { return static_cast<long long>(v.in0); }},
        {"videoMax", [](const Live& v) { return static_cast<long long>(v.videoMax); }},
        {"trk_flag", [](const Live& v) { return static_cast<long long>(v.trk_flag); }},
    };
    // With several sensors every line names its port first; one sensor's lines are as they
    // always were.
    const bool several = sensors_.size() > 1;
    if (o_.csv) {
        out_ << (several ? "port,time" : "time");
        for (const auto& c : columns) out_ << ',' << c.name;
        out_ << '\n';
        out_.flush();
    }
    const auto print = [&](std::size_t i, const Live& v, double t) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f", t);
        const std::string& port = o_.ports.empty() ? o_.port : o_.ports[i];
        if (o_.json) {
            out_ << '{';
            if (several) out_ << "\"port\": " << jsonString(port) << ", ";
            out_ << "\"time\": " << stamp;
            for (const auto& c : columns) out_ << ", \"" << c.name << "\": " << c.value(v);
            out_ << "}\n";
        } else if (o_.csv) {
            if (several) out_ << port << ',';
            out_ << stamp;
            for (const auto& c : columns) out_ << ',' << c.value(v);
            out_ << '\n';
        } else {
            if (several) out_ << "port=" << port << ' ';
            out_ << stamp;
            for (const auto& c : columns) out_ << ' ' << c.name << '=' << c.value(v);
            out_ << '\n';
        }
        // Flushed per line, so a reader on a pipe gets it at once and a failed write shows in out_
        // before the loop goes on.
        out_.flush();
    };

    // One live request on the way per sensor; each goes out again as soon as its reply is in,
    // so every sensor runs at the rate it has alone. A sensor that fails is named and left
    // behind; the others go on.
    struct Running {
        Sensor* sensor;
        std::unique_ptr<LinkRequest> request;
        long frames = 0;
        bool active = true;
    };
    std::vector<Running> running;
    for (auto& s : sensors_)
        running.push_back(
            {s.get(), std::make_unique<LinkRequest>(s->link(), ReplyKind::EchoFrame)});
    int code = EXIT_OK;
    std::size_t active = running.size();
    const auto drop = [&](std::size_t i) {
        // The request is given up with the sensor, so the closing loop passes it by. One failure
        // sets the exit code even if the other sensors finish well.
        running[i].active = false;
        running[i].request.reset();
        --active;
        code = EXIT_NO_ANSWER;
        const std::string& fail = running[i].sensor->lastFailure();
        const std::string text = ownText(fail, i);
        // A lone sensor's failure goes to run, which prints it; with several, the text is printed
        // here and the loop carries on.
        if (!several) throw Failure{EXIT_NO_ANSWER, text};
        out_.flush();
        // The text names the sensor's port, or is given it.
        if (text == fail)
            err_ << "korvant-ctl: " << o_.ports[i] << ": " << text << '\n';
        else
            err_ << "korvant-ctl: " << text << '\n';
        err_.flush();
    };
    // Taken before the first request, so the first time stamp includes the wait for the first
    // reply.
    const double t0 = Timer();
    bool ended = false;
    for (std::size_t i = 0; i < running.size(); ++i)
        if (!running[i].sensor->startLive(*running[i].request)) drop(i);
    while (active > 0 && !ended && interrupted == 0) {
        double due = 1.0e300;
        for (std::size_t i = 0; i < running.size() && !ended; ++i) {
            Running& r = running[i];
            if (!r.active) continue;
            LinkRequest& request = *r.request;
            // Still waiting and in time: only the deadline is noted, and the loop moves on to the
            // next sensor. A request that is answered or expired goes on to takeLive, whose result
            // decides whether the sensor stays.
            if (request.waiting() && !r.sensor->link().expired(request, request.sentAt())) {
                due = std::min(due, request.sentAt() + request.timeout());
                continue;
            }
            if (!r.sensor->takeLive(request)) {
                drop(i);
                continue;
            }
            const double t = Timer() - t0;
            print(i, r.sensor->live(), t);
            // Output nobody can take any more ends the watch; the caller says why.
            if (!out_) {
                ended = true;
                break;
            }
            ++r.frames;
            // The limit is looked at when a reply comes in, after it is printed. With a limit of 2
            // seconds and replies at 1.98 and 2.03, both are printed and then the watch ends for
            // all sensors; 0 means no limit.
            if (o_.seconds > 0 && t >= o_.seconds) {
                ended = true;
                break;
            }
            // Counted per sensor: a count of 3 with two sensors that both answer prints six lines.
            // A sensor that is done leaves the others running.
            if (o_.count > 0 && r.frames >= o_.count) {
                r.active = false;
                r.request.reset();
                --active;
                continue;
            }
            if (!r.sensor->startLive(request)) {
                drop(i);
                continue;
            }
            // due ends up as the earliest deadline of all. With one request sent at 10.0 and
            // another at 10.2, both with a time-out of 1.5, it is 11.5 and the sleep below lasts
            // until 11.5005 at most, just past the first deadline.
            due = std::min(due, request.sentAt() + request.timeout());
        }
        // This must come before the sleep: with no sensor left, due would still be 1.0e300 and no
        // reply would be on its way.
        if (active == 0 || ended || interrupted != 0) break;
        // Sleeps until a reply (or anything else) comes, or the first time-out is due.
        ProcessSystemEventsUntil(due + 0.0005);
    }
    // However the watch ends, the requests on their way are answered (or given up) first, so
    // no reply is left on a line for the next program that opens it.
    for (Running& r : running) {
        // Sensors that finished or failed have no request left. The others are waited for one
        // after the other, each no longer than its own time-out.
        if (!r.active || !r.request) continue;
        LinkRequest& request = *r.request;
        while (request.waiting() && !r.sensor->link().expired(request, request.sentAt()))
            ProcessSystemEventsUntil(request.sentAt() + request.timeout() + 0.0005);
    }
    return code;
}

int Session::video() {
    open();
    Sensor& head = sensor();
    check(head.readHardware());
    Sensor::pause();
    // Set 1 is needed twice: the live request carries it, and two of its words decide below how
    // the threshold curve is made.
    readSet1();
    Sensor::pause();
    // One pass of the video loop: a live request, then the line in four blocks.
    check(head.readLive());
    Sensor::Curve video{};
    check(head.readCurve(0, &video));
    // Set 1's words: 1 the video threshold, 14 the threshold source.
    const std::uint16_t thresholdSource = head.set(0)[14];
    const std::uint16_t videoThreshold = head.set(0)[1];
    Sensor::Curve threshold{};
    // Source 0 needs no second curve from the sensor, as every point has the same value. The
    // product is formed before the division and the remainder is cut: an adcMax of 4095 with a
    // threshold of 50 gives 204750 / 100 = 2047.
    if (thresholdSource == 0) {
        // The static curve: ADCMAX x videoThreshold / 100.
        threshold.fill(static_cast<std::uint16_t>(static_cast<unsigned>(head.profile().adcMax) *
                                                  videoThreshold / 100u));
    } else {
        check(head.readCurve(1, &threshold));
    }
    const char sep = o_.csv ? ',' : ' ';
    out_ << "x" << sep << "video" << sep << "threshold\n";
    // x is the index times the sample step, so with a step of 0.5 the fourth point stands at 1.5.
    for (std::size_t i = 0; i < video.size(); ++i)
        out_ << static_cast<double>(i) * head.sampleStep() << sep << video[i] << sep << threshold[i]
             << '\n';
    return EXIT_OK;
}

int Session::teach() {
    open();
    check(sensor().teach());
    Sensor::pause();
    // Read again after teaching, so the printed setpoint is the one the sensor now holds in RAM.
    readSet1();
    // Only the first half is filled from set 1 and the second stays zero, so only fields of set 1
    // may be shown from this image.
    ParamImage image{};
    const Sensor::Words& words = sensor().set(0);
    SetImage set1{};
    std::copy(words.begin(), words.end(), set1.begin());
    PutSet(image, 0, set1);
    const ParamField& setpoint = *FindParamField("NEDITSetpoint");
    row(setpoint.name, PanelText(image, setpoint, SlopeScaleOf(sensor().hardware())));
    return EXIT_OK;
}

int Session::resetMinMax() {
    open();
    check(sensor().resetMinMax());
    return EXIT_OK;
}

} // namespace

int Run(const Options& options, std::ostream& out, std::ostream& err) {
    // The session is destroyed before the caller gets the code, so the sensors have been closed by
    // then.
    Session session(options, out, err);
    return session.run();
}

} // namespace ctl
