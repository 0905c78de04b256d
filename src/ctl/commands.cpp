#include "ctl/commands.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "com232/frames.h"
#include "com232/identify.h"
#include "com232/link.h"
#include "com232/livedata.h"
#include "com232/profile.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "compare/paramimage.h"
#include "compare/sensorsets.h"
#include "ctl/sensor.h"
#include "gui/panelvalues.h"
#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/serial_linux.h"
#include "platform/timing.h"

namespace ctl {

volatile std::sig_atomic_t interrupted = 0;
std::string sysfsRoot = "/sys";

namespace {

constexpr int kNameWidth = 22;

// A failure ends the subcommand with its exit code; the text goes to standard error.
struct Failure {
    int code;
    std::string text;
};

class Session {
  public:
    Session(const Options& o, std::ostream& out, std::ostream& err) : o_(o), out_(out), err_(err) {}
    ~Session() {
        if (Link().isOpen()) Link().close();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run();

  private:
    const Options& o_;
    std::ostream& out_;
    std::ostream& err_;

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
    void check(bool ok, const std::string& fail) {
        if (!ok) throw Failure{EXIT_NO_ANSWER, ownText(fail)};
    }
    std::string ownText(const std::string& fail) const;
    ParamImage readSets(int storage, const ParamImage& carried = {});
    ParamImage readFile(const std::string& path);
    void row(const std::string& name, const std::string& value);
    void table(const ParamImage& image);
};

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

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
        out_.flush();
        err_ << "korvant-ctl: " << f.text << '\n';
        err_.flush();
        return f.code;
    }
}

// The link's lost-port text asks a person at the window to choose a port; here the port is the
// one given on the command line.
std::string Session::ownText(const std::string& fail) const {
    const std::string tail = " lost - choose a port to reconnect";
    if (fail.rfind("Port ", 0) != 0 || fail.size() <= 5 + tail.size() ||
        fail.compare(fail.size() - tail.size(), tail.size(), tail) != 0)
        return fail;
    const std::string name =
        o_.port.empty() ? fail.substr(5, fail.size() - 5 - tail.size()) : o_.port;
    return "port " + name + " lost";
}

void Session::open() {
    InitSensorState();
    const int rc = Link().open(1, TIMEOUT);
    if (rc >= 0) return;
    const std::string name = o_.demo ? "the simulated sensor" : o_.port;
    std::string why = OpenErrorText(rc);
    std::error_code ec;
    // What the path is says more than the port layer's "Unknown system error".
    if (rc == COM_ERR_UNKNOWN && *ComOpenProblem() != '\0')
        why = ComOpenProblem();
    else if (rc == COM_ERR_UNKNOWN && o_.port.find('/') != std::string::npos &&
             !std::filesystem::exists(o_.port, ec))
        why = "no such device";
    throw Failure{EXIT_NO_PORT, "cannot open " + name + ": " + why};
}

ParamImage Session::readSets(int storage, const ParamImage& carried) {
    ParamImage image{};
    std::string fail;
    check(ReadSensorSets(storage, carried, image, fail), fail);
    return image;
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
    for (const ParamField& f : ParamFields()) row(f.name, PanelText(image, f, CalSlopeScale()));
}

// ---- subcommands ------------------------------------------------------------------------------

int Session::ports() {
    for (const auto& entry : platform::ComPortList()) out_ << platform::ComPortLabel(entry) << '\n';
    return EXIT_OK;
}

int Session::info() {
    open();
    std::string fail;
    check(EchoCheck(fail), fail);
    Pause();
    check(ReadHardware(fail), fail);
    Pause();
    std::string firmware;
    check(ReadFirmware(firmware, fail), fail);

    const ProfileRow r = SelectProfileRow(ccdtype, ccdresolution, softversion);
    const SwitchCaptions captions = CaptionsOf(r.captions, softversion);
    const bool analogOutput = pcbtype == 100 || pcbtype == 101;
    const struct {
        const char* name;
        std::uint16_t value;
    } hardware[] = {
        {"ccdtype", ccdtype}, {"ccdmaxpixel", ccdmaxpixel},   {"ccdresolution", ccdresolution},
        {"pcbtype", pcbtype}, {"ccdvirtpixel", ccdvirtpixel}, {"ccdsubpixel", ccdsubpixel},
        {"ccdpixB", ccdpixB}, {"ccdpixE", ccdpixE},           {"softversion", softversion},
        {"adcmax", adcmax},
    };
    const struct {
        const char* name;
        unsigned value;
    } profile[] = {
        {"pixB", pixB},
        {"pixE", pixE},
        {"ADCMAX", ADCMAX},
        {"YAXISMAX", YAXISMAX},
        {"slopeScale", CalSlopeScale()},
    };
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
             << (r.stripToMaxPixel ? std::to_string(ccdmaxpixel) : std::string("null"))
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
    row("stripYMax", r.stripToMaxPixel ? std::to_string(ccdmaxpixel) : "unchanged");
    if (latencyMs >= 0) row("latencyTimer", std::to_string(latencyMs) + " ms");
    return EXIT_OK;
}

int Session::get() {
    open();
    std::string fail;
    check(ReadHardware(fail), fail);
    Pause();
    const ParamImage image = readSets(o_.storage);
    if (o_.json) {
        out_ << "{\"storage\": " << jsonString(o_.storage == EEPROM ? "eeprom" : "ram")
             << ", \"fields\": {";
        const char* sep = "";
        for (const ParamField& f : ParamFields()) {
            out_ << sep << jsonString(f.name) << ": " << PanelText(image, f, CalSlopeScale());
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
    const ParamImage fromFile = readFile(o_.file);
    open();
    std::string fail;
    check(ReadHardware(fail), fail);
    ParamImage toWrite = fromFile;
    if (!o_.only.empty()) {
        Pause();
        toWrite = readSets(o_.storage);
        for (const std::string& name : o_.only) CopyField(toWrite, fromFile, *FindParamField(name));
    }
    if (o_.dryRun) {
        table(toWrite);
        return EXIT_OK;
    }
    for (int set = 0; set < 2; ++set) {
        Pause();
        check(WriteSet(o_.storage, set, SetOf(toWrite, set), fail), fail);
    }
    Pause();
    const ParamImage readBack = readSets(o_.storage, toWrite);
    const std::vector<FieldDifference> diffs = DiffImages(toWrite, readBack, CalSlopeScale());
    if (diffs.empty()) return EXIT_OK;
    for (const FieldDifference& d : diffs)
        out_ << padded(d.field->name, kNameWidth) << padded(d.a, 14) << d.b << '\n';
    throw Failure{EXIT_DIFFERS, std::string("the read-back of ") + StorageName(o_.storage) +
                                    " differs from what was written in " +
                                    std::to_string(diffs.size()) +
                                    (diffs.size() == 1 ? " field" : " fields")};
}

int Session::diff() {
    const int storageA = StorageOf(o_.a);
    const int storageB = StorageOf(o_.b);
    ParamImage a{};
    ParamImage b{};
    if (storageA == 0) a = readFile(o_.a);
    if (storageB == 0) b = readFile(o_.b);
    std::uint32_t scale = SLOPEx1024; // two files: no sensor says otherwise
    if (storageA != 0 || storageB != 0) {
        open();
        std::string fail;
        check(ReadHardware(fail), fail);
        scale = CalSlopeScale();
        if (storageA != 0) {
            Pause();
            a = readSets(storageA);
        }
        if (storageB != 0) {
            Pause();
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
    return diffs.empty() ? EXIT_OK : EXIT_DIFFERS;
}

int Session::watch() {
    open();
    // The live requests carry set 1, as the run loop's do: the sensor's own.
    std::string fail;
    SetImage set1{};
    check(ReadSensorSet(RAM, 0, SetImage{}, set1, fail), fail);
    ParamImage image = ImageOfRecord();
    PutSet(image, 0, set1);
    ImageToRecord(image);

    // Signed where the desktop shows a signed value: the micrometres, as a 32-bit number.
    const struct {
        const char* name;
        long long (*value)();
    } columns[] = {
        {"Ledge", [] { return static_cast<long long>(Ledge); }},
        {"Redge", [] { return static_cast<long long>(Redge); }},
        {"Mvalue", [] { return static_cast<long long>(Mvalue); }},
        {"umValue", [] { return static_cast<long long>(static_cast<std::int32_t>(umValue)); }},
        {"setpoint", [] { return static_cast<long long>(parameter.set1.setpoint); }},
        {"tolerance", [] { return static_cast<long long>(parameter.set1.tolerance); }},
        {"edcnt", [] { return static_cast<long long>(edcnt); }},
        {"mvstart", [] { return static_cast<long long>(mvstart); }},
        {"mvend", [] { return static_cast<long long>(mvend); }},
        {"dynpow", [] { return static_cast<long long>(dynpow); }},
        {"anaMax", [] { return static_cast<long long>(anaMax); }},
        {"anaMin", [] { return static_cast<long long>(anaMin); }},
        {"in0", [] { return static_cast<long long>(in0); }},
        {"videoMax", [] { return static_cast<long long>(videoMax); }},
        {"trk_flag", [] { return static_cast<long long>(trk_flag); }},
    };
    if (o_.csv) {
        out_ << "time";
        for (const auto& c : columns) out_ << ',' << c.name;
        out_ << '\n';
        out_.flush();
    }
    const double t0 = Timer();
    for (long frames = 0; interrupted == 0;) {
        const bool ok = ReadLive(fail);
        if (interrupted != 0) break;
        check(ok, fail);
        const double t = Timer() - t0;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f", t);
        if (o_.json) {
            out_ << "{\"time\": " << stamp;
            for (const auto& c : columns) out_ << ", \"" << c.name << "\": " << c.value();
            out_ << "}\n";
        } else if (o_.csv) {
            out_ << stamp;
            for (const auto& c : columns) out_ << ',' << c.value();
            out_ << '\n';
        } else {
            out_ << stamp;
            for (const auto& c : columns) out_ << ' ' << c.name << '=' << c.value();
            out_ << '\n';
        }
        out_.flush();
        // Output nobody can take any more ends the watch (the port is released all the same);
        // the caller says why.
        if (!out_) break;
        ++frames;
        if (o_.count > 0 && frames >= o_.count) break;
        if (o_.seconds > 0 && t >= o_.seconds) break;
    }
    return EXIT_OK;
}

int Session::video() {
    open();
    std::string fail;
    check(ReadHardware(fail), fail);
    Pause();
    SetImage set1{};
    check(ReadSensorSet(RAM, 0, SetImage{}, set1, fail), fail);
    ParamImage image = ImageOfRecord();
    PutSet(image, 0, set1);
    ImageToRecord(image);
    Pause();
    // One pass of the video loop: a live request, then the line in four blocks.
    check(ReadLive(fail), fail);
    check(ReadCurveBlocks(0, adcbuf, fail), fail);
    const Curve* threshold = &thdArray;
    if (parameter.set1.thresholdSource == 0) {
        FillStaticThreshold(parameter.set1.videoThreshold);
    } else {
        check(ReadCurveBlocks(1, thdArrayEE, fail), fail);
        threshold = &thdArrayEE;
    }
    const char sep = o_.csv ? ',' : ' ';
    out_ << "x" << sep << "video" << sep << "threshold\n";
    for (std::size_t i = 0; i < CURVE_LEN; ++i)
        out_ << xArray[i] << sep << adcbuf[i] << sep << (*threshold)[i] << '\n';
    return EXIT_OK;
}

int Session::teach() {
    open();
    std::string fail;
    check(Teach(fail), fail);
    Pause();
    SetImage set1{};
    check(ReadSensorSet(RAM, 0, SetImage{}, set1, fail), fail);
    ParamImage image{};
    PutSet(image, 0, set1);
    const ParamField& setpoint = *FindParamField("NEDITSetpoint");
    row(setpoint.name, PanelText(image, setpoint, CalSlopeScale()));
    return EXIT_OK;
}

int Session::resetMinMax() {
    open();
    std::string fail;
    check(ResetMinMax(fail), fail);
    return EXIT_OK;
}

} // namespace

int Run(const Options& options, std::ostream& out, std::ostream& err) {
    Session session(options, out, err);
    return session.run();
}

} // namespace ctl
