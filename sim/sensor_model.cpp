/*
 * Simulates a sensor at the far end of a serial line, with time passed in by the caller rather
 * than read from a clock. receive() gives request bytes arrival times, acceptByte() gathers them
 * into frames, and handleFrame() runs execute(), applies injected faults and has schedule() queue
 * reply bytes that takeDue() later hands out. Measurements are computed from the object edges, the
 * parameter sets in RAM and a noise seed, so reading them through peekLive() changes nothing.
 * liveFrame() is the step that advances the noise and the automatic functions. Calls should come
 * in time order, because the line state remembers when each direction is free again.
 */
#include "sim/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sim/param_file.h"

namespace sim {
namespace {

// Serves both as a time that is never reached and as the open end of a shadow, since std::min with
// infinity just yields the other operand.
constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kOffsetBias = 30000;

// The limits are tested before the conversion because casting an out-of-range double to an integer
// is undefined. Values between them round to nearest, so 10.5 gives 11.
std::uint16_t clamp16(double v) {
    if (v <= 0.0) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(std::lround(v));
}

// Small deterministic noise in [-1, 1] for sample i of scan `seed`.
double noiseAt(std::uint32_t i, std::uint32_t seed) {
    // The result depends on i and seed alone, so repeated calls with the same noiseSeed_ give the
    // same line. The low 16 bits map 0 to -1 and 65535 to +1.
    std::uint32_t h = i * 0x9E3779B1u ^ (seed + 1u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xFFFFu) / 32767.5 - 1.0;
}

Curve flatCurve(std::uint16_t level) {
    Curve c;
    c.fill(level);
    return c;
}

} // namespace

const char* edgeModeName(EdgeMode mode) {
    switch (mode) {
    case EdgeMode::None:
        return "none";
    case EdgeMode::OneLeft:
        return "one-left";
    case EdgeMode::OneRight:
        return "one-right";
    case EdgeMode::Two:
        return "two";
    }
    return "?";
}

const char* directionName(Direction direction) {
    switch (direction) {
    case Direction::Request:
        return "REQ";
    case Direction::Reply:
        return "REP";
    case Direction::Dropped:
        return "DROP";
    }
    return "?";
}

std::string formatLogLine(const LogRecord& r) {
    // Dropped records carry no decoded command, so the name and argument are left out for them.
    char head[96];
    std::snprintf(head, sizeof head, "%.6f %s", r.time, directionName(r.direction));
    std::string line = head;
    if (r.direction != Direction::Dropped) {
        line += ' ';
        line += commandName(r.command);
        line += '(' + std::to_string(r.command) + ") arg=" + std::to_string(r.argument);
    }
    line += " n=" + std::to_string(r.bytes.size());
    if (!r.bytes.empty()) line += ' ' + hexBytes(r.bytes.data(), r.bytes.size());
    if (!r.note.empty()) line += " [" + r.note + ']';
    return line;
}

// The order here is the order on the wire, as CMD_GETRAW copies the array straight into its frame.
// The 32-bit micrometre value goes low word first: 70000 becomes 4464, then 1.
std::array<std::uint16_t, kLiveWords> LiveData::words() const {
    return {leftEdge,
            rightEdge,
            value,
            static_cast<std::uint16_t>(micrometre & 0xFFFF),
            static_cast<std::uint16_t>(micrometre >> 16),
            setpoint,
            tolerance,
            edgeCount,
            mvStart,
            mvEnd,
            dynpow,
            analogMax,
            analogMin,
            in0,
            videoMax,
            tracking};
}

Words15 defaultSet1() {
    // laserPower, videoThreshold, setting2, evalMode, edgeLeft, edgeRight, setpoint,
    // tolerance, setting8, setting9, analogMode, setting11, videoGain, hardwareSelect,
    // thresholdSource
    // A static threshold of 50 % of the ADC full scale.
    return {500, 50, 1, 1, 1, 1024, 512, 100, 0, 0, 0, 0, 0, 1, 0};
}

// These values make the calibration neutral: a slope of 1024 divides out against the usual divisor
// in micrometreValue(), and an offset equal to kOffsetBias adds nothing.
Words15 defaultSet2() {
    Words15 w{};
    w[11] = 1024; // calSlope 1.0
    w[13] = static_cast<std::uint16_t>(kOffsetBias);
    return w;
}

SensorModel::SensorModel() : SensorModel(ModelOptions{}) {}

SensorModel::SensorModel(const ModelOptions& options)
    : options_(options), profile_(defaultProfile()), hangUpAt_(kNever) {
    seedDefaults();
    // The argument is profile_ itself, so the type and the object stay as they are. The call is
    // made for its other effects: the threshold curves and the extremes get their starting values.
    setProfile(profile_);
}

bool SensorModel::setProfile(std::string_view name) {
    const SensorProfile* p = findProfile(name);
    if (!p) return false;
    setProfile(*p);
    return true;
}

void SensorModel::setProfile(const SensorProfile& profile) {
    // Must be read before profile_ is overwritten. A profile with no sub-pixel count is treated as
    // 1024, which also keeps the division below from dividing by zero.
    std::uint16_t oldSub = profile_.subPixels ? profile_.subPixels : 1024;
    profile_ = profile;
    std::uint16_t newSub = profile_.subPixels ? profile_.subPixels : 1024;
    // Another sensor type: keep the object at the same place relative to the line.
    if (oldSub != newSub) {
        // Going from 1024 to 2048 sub-pixels moves an object at 300..700 to 600..1400.
        object_.left = clamp16(static_cast<double>(object_.left) * newSub / oldSub);
        object_.right = clamp16(static_cast<double>(object_.right) * newSub / oldSub);
    }
    std::uint16_t full = profile_.adcFullScale ? profile_.adcFullScale : 1024;
    // Both curves restart flat at half the ADC range, because a threshold learned on another
    // sensor type has a different scale. Any automatic function in progress is abandoned.
    workingThreshold_ = flatCurve(static_cast<std::uint16_t>(full / 2));
    storedThreshold_ = workingThreshold_;
    tracking_ = 0;
    calibrationMode_ = false;
    resetExtremes();
}

bool SensorModel::seedFromFile(const std::string& path, std::string& error) {
    ParameterFile file;
    // The sets are assigned only after the whole file has been read, so a failure leaves RAM and
    // EEPROM as they were.
    if (!readParameterFile(path, file, error)) return false;
    ram_[0] = eeprom_[0] = file.set1();
    ram_[1] = eeprom_[1] = file.set2();
    return true;
}

void SensorModel::seedDefaults() {
    ram_[0] = eeprom_[0] = defaultSet1();
    ram_[1] = eeprom_[1] = defaultSet2();
}

std::uint32_t SensorModel::calSlope() const {
    return static_cast<std::uint32_t>(ram_[1][11]) |
           (static_cast<std::uint32_t>(ram_[1][12]) << 16);
}

std::uint32_t SensorModel::calOffset() const {
    return static_cast<std::uint32_t>(ram_[1][13]) |
           (static_cast<std::uint32_t>(ram_[1][14]) << 16);
}

void SensorModel::setObject(std::uint16_t left, std::uint16_t right) {
    // Keeping left <= right means the width in evaluate() cannot go below zero.
    if (left > right) std::swap(left, right);
    object_ = {left, right};
}

void SensorModel::setOscillation(double amplitude, double period) {
    oscAmplitude_ = amplitude > 0.0 ? amplitude : 0.0;
    // objectAt() divides by the period, so anything not above zero is replaced by 10 seconds.
    oscPeriod_ = period > 0.0 ? period : 10.0;
}

ObjectEdges SensorModel::objectAt(double t) const {
    // The sine of an infinite time is NaN, which would pass both limit tests in clamp16(), so such
    // a time gets the resting position.
    if (oscAmplitude_ <= 0.0 || !std::isfinite(t)) return object_;
    double shift = oscAmplitude_ * std::sin(2.0 * kPi * t / oscPeriod_);
    // With edges 300..700, amplitude 128 and period 8, t = 2 is a quarter swing and gives
    // 428..828. Each edge is clamped on its own, so an object pushed against zero gets narrower
    // there.
    return {clamp16(object_.left + shift), clamp16(object_.right + shift)};
}

// While the automatic laser power runs, the ramped value counts; otherwise it is laserPower from
// set 1 in RAM. videoLine() uses this too, so the picture brightens or dims along with the ramp.
std::uint16_t SensorModel::dynpow() const {
    return tracking_ == 1 ? dynpow_ : ram_[0][0];
}

// The extremes start crossed over, maximum at 0 and minimum at the end of the line, so that the
// first measurement with an edge sets both.
void SensorModel::resetExtremes() {
    anaMax_ = 0;
    anaMin_ = profile_.subPixels;
}

std::uint32_t SensorModel::micrometreValue(std::uint16_t measured) const {
    const std::int64_t k = profile_.ccdType == 104 ? 512 : 1024;
    // Worked in 64 bits because a 16-bit value times a 32-bit slope overflows 32. With the default
    // calibration 512 gives 512, or 1024 on ccdType 104. An offset of 29990 lowers the result by
    // 10, so a measured 5 becomes -5.
    std::int64_t um = static_cast<std::int64_t>(measured) * calSlope() / k +
                      (static_cast<std::int64_t>(calOffset()) - kOffsetBias);
    return static_cast<std::uint32_t>(um); // the 32-bit pattern, negative values wrap
}

namespace {
// The edges as the evaluation gets them. With one visible edge both fields hold that edge; a count
// of 0 means there is nothing to measure.
struct Seen {
    std::uint16_t left = 0, right = 0, count = 0;
};
Seen seenEdges(EdgeMode mode, ObjectEdges e) {
    switch (mode) {
    case EdgeMode::None:
        return {0, 0, 0};
    case EdgeMode::OneLeft:
        return {e.left, e.left, 1};
    case EdgeMode::OneRight:
        return {e.right, e.right, 1};
    case EdgeMode::Two:
        return {e.left, e.right, 2};
    }
    return {};
}
// For edges 300 and 700, mode 1 gives 700, mode 2 gives 400, mode 3 gives 500 and other modes give
// 300. With a single edge the width is 0 and the centre is the edge itself.
std::uint16_t evaluate(std::uint16_t evalMode, const Seen& s) {
    if (s.count == 0) return 0;
    switch (evalMode) {
    case 1:
        return s.right;
    case 2:
        return static_cast<std::uint16_t>(s.right - s.left);
    case 3:
        return static_cast<std::uint16_t>((s.left + s.right) / 2);
    default:
        return s.left; // 0, and what the tool's limits turn into 0
    }
}
} // namespace

std::uint16_t SensorModel::measuredValue(double t) const {
    return evaluate(ram_[0][3], seenEdges(edgeMode_, objectAt(t)));
}

Curve SensorModel::videoLine(double t) const {
    const double full = profile_.adcFullScale ? profile_.adcFullScale : 1024;
    const double virt = profile_.virtualPixels ? profile_.virtualPixels : 1024;
    const double sub = profile_.subPixels ? profile_.subPixels : virt;
    // Each curve sample stands for a stretch of the virtual line: 1024 virtual pixels over 256
    // samples make 4 pixels a sample. The edges are converted from sub-pixels to the same unit
    // below.
    const double step = virt / static_cast<double>(kCurveSamples);
    const ObjectEdges e = objectAt(t);
    const double lv = e.left * virt / sub;
    const double rv = e.right * virt / sub;
    double a = 0.0, b = 0.0; // shadow [a, b) in virtual pixels
    switch (edgeMode_) {
    case EdgeMode::None:
        break;
    case EdgeMode::OneLeft:
        a = lv, b = kNever;
        break;
    case EdgeMode::OneRight:
        a = -kNever, b = rv;
        break;
    case EdgeMode::Two:
        a = lv, b = rv;
        break;
    }
    // The fallback prevents a division by zero when the option is 0.
    const double target = options_.autoPowerTarget ? options_.autoPowerTarget : 620;
    // Brightness follows laser power and reaches 80 % of full scale at the target. A power of 500
    // against 620 gives about 65 %. The clamp keeps the line from going fully dark or saturating.
    const double fraction = std::clamp(0.8 * dynpow() / target, 0.05, 0.95);
    const double dark = 0.04 * full;
    Curve c{};
    for (std::size_t i = 0; i < kCurveSamples; ++i) {
        double x0 = static_cast<double>(i) * step, x1 = x0 + step;
        // The share of this sample that lies in shadow, 0 to 1. An edge inside a sample gives a
        // grey value in between, so the flank moves smoothly with the object. An empty or distant
        // shadow gives a negative overlap, which counts as 0.
        double cover = std::max(0.0, std::min(x1, b) - std::max(x0, a)) / step;
        double u = (static_cast<double>(i) - 127.5) / 127.5;
        double light = full * fraction * (1.0 - 0.12 * u * u); // dimmer towards the ends
        double v = light * (1.0 - cover) + dark * cover +
                   0.012 * full * noiseAt(static_cast<std::uint32_t>(i), noiseSeed_);
        c[i] = clamp16(std::clamp(v, 0.0, full - 1.0));
    }
    return c;
}

// The extremes in the result include this measurement, but the stored ones are untouched. A caller
// that wants them kept passes the result to noteMeasurement().
LiveData SensorModel::peekLive(double t) const {
    LiveData d;
    Seen s = seenEdges(edgeMode_, objectAt(t));
    d.leftEdge = s.left;
    d.rightEdge = s.right;
    d.edgeCount = s.count;
    d.value = evaluate(ram_[0][3], s);
    d.micrometre = micrometreValue(d.value);
    d.setpoint = ram_[0][6];
    d.tolerance = ram_[0][7];
    Curve v = videoLine(t);
    d.mvStart = static_cast<std::uint16_t>((v[0] + v[1] + v[2] + v[3]) / 4);
    d.mvEnd = static_cast<std::uint16_t>((v[252] + v[253] + v[254] + v[255]) / 4);
    d.videoMax = *std::max_element(v.begin(), v.end());
    d.dynpow = dynpow();
    d.in0 = in0_;
    d.tracking = static_cast<std::uint16_t>(tracking_);
    d.analogMax = anaMax_;
    d.analogMin = anaMin_;
    // With no edge in view the value is a placeholder 0, which must not pull the minimum down.
    if (s.count > 0) {
        d.analogMax = std::max(anaMax_, d.value);
        d.analogMin = std::min(anaMin_, d.value);
    }
    return d;
}

void SensorModel::noteMeasurement(const LiveData& live) {
    anaMax_ = live.analogMax;
    anaMin_ = live.analogMin;
}

LiveData SensorModel::liveFrame(double t) {
    // Advanced once and before anything is computed, so the tracking step and the reported frame
    // see the same noise.
    ++noiseSeed_;
    bool finished = false;
    if (tracking_ == 1) {
        // At least one frame, since n is a divisor below.
        const unsigned n = std::max(1u, options_.autoPowerFrames);
        ++trackFrames_;
        const int from = powerStart_, to = options_.autoPowerTarget;
        // A straight ramp recomputed from its start, so rounding does not add up. From 500 to 620
        // in 20 frames, frame 1 gives 506 and frame 20 gives exactly 620.
        dynpow_ = static_cast<std::uint16_t>(from + (to - from) * static_cast<int>(trackFrames_) /
                                                        static_cast<int>(n));
        finished = trackFrames_ >= n;
    } else if (tracking_ == 2) {
        const unsigned n = std::max(1u, options_.autoTrackFrames);
        ++trackFrames_;
        const Curve line = videoLine(t);
        // Each frame closes an equal share of the distance still left. The divisor runs from n
        // down to 1, so the last frame lands on half of the current video line, whatever the noise
        // did before.
        const int remaining = static_cast<int>(n - trackFrames_ + 1);
        for (std::size_t i = 0; i < kCurveSamples; ++i) {
            const int cur = workingThreshold_[i], goal = line[i] / 2;
            workingThreshold_[i] = static_cast<std::uint16_t>(cur + (goal - cur) / remaining);
        }
        finished = trackFrames_ >= n;
    }
    // Taken before the state is cleared, so the finishing frame still reports the function as
    // active and the next one reports 0.
    LiveData live = peekLive(t);
    noteMeasurement(live);
    if (finished) {
        if (tracking_ == 1) ram_[0][0] = options_.autoPowerTarget; // the settled power
        tracking_ = 0;
    }
    return live;
}

void SensorModel::hangUp(double t) {
    // The earliest hang-up wins; a later call cannot postpone it. Output is ordered by due time,
    // so trimming from the back is enough, and bytes due exactly at the hang-up stay.
    hangUpAt_ = std::min(hangUpAt_, t);
    while (!output_.empty() && output_.back().due > hangUpAt_) output_.pop_back();
    rx_.clear();
}

void SensorModel::receive(const std::uint8_t* data, std::size_t count, double time) {
    if (hungUp(time) || count == 0) return;
    const double bt = byteTime();
    // A write made while earlier bytes are still on the line queues behind them. The bytes are
    // processed right away but with their future arrival times, so a request is evaluated for the
    // moment its last byte arrives, not for the moment of this call.
    const double base = std::max(time, rxFreeAt_);
    for (std::size_t i = 0; i < count; ++i)
        acceptByte(data[i], base + static_cast<double>(i + 1) * bt);
    rxFreeAt_ = base + static_cast<double>(count) * bt;
}

void SensorModel::acceptByte(std::uint8_t byte, double arrival) {
    if (hungUp(arrival)) return;
    // Arrival marks the end of a byte, so its own transmission time is taken off to get the real
    // idle time. Bytes that follow each other directly count as a gap of 0.
    if (!rx_.empty() && arrival - lastArrival_ - byteTime() > options_.frameGap) {
        ++counters_.discardedPartialFrames;
        drop(rx_.size(), lastArrival_, "partial frame, line idle");
    }
    lastArrival_ = arrival;
    rx_.push_back(byte);
    // Resynchronise: a frame starts with 0x00 0x55.
    while (!rx_.empty()) {
        // Only one byte goes at a time because the next may be the real start: after 00 00 55 the
        // first 00 is dropped and 00 55 remains.
        if (rx_[0] != kRequestSync0) {
            drop(1, arrival, "no frame start");
        } else if (rx_.size() >= 2 && rx_[1] != kRequestSync1) {
            drop(1, arrival, "no frame start");
        } else {
            break;
        }
    }
    if (rx_.size() == kFrameSize) {
        Frame f;
        std::copy(rx_.begin(), rx_.end(), f.begin());
        // Emptied before the frame is handled, so the next byte starts a new request.
        rx_.clear();
        handleFrame(f, arrival);
    }
}

void SensorModel::drop(std::size_t count, double time, const char* why) {
    count = std::min(count, rx_.size());
    LogRecord rec;
    rec.time = time;
    rec.direction = Direction::Dropped;
    rec.bytes.assign(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
    rec.note = why;
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
    counters_.droppedBytes += static_cast<std::uint32_t>(count);
    // Consecutive single bytes of one run of garbage make one record.
    if (!log_.empty() && log_.back().direction == Direction::Dropped && log_.back().note == why &&
        rec.bytes.size() == 1 && time - log_.back().time <= options_.frameGap + byteTime()) {
        log_.back().bytes.push_back(rec.bytes[0]);
        log_.back().time = time;
        return;
    }
    // record() clears dropUnsent_ while flushing the previous run, so the flag can only be set
    // after it.
    record(std::move(rec));
    dropUnsent_ = true; // the run may still grow: the sink gets it once it is complete
}

void SensorModel::flushLogSink() {
    if (dropUnsent_ && sink_ && !log_.empty() && log_.back().direction == Direction::Dropped)
        sink_(log_.back());
    dropUnsent_ = false;
}

// Takes the first match in the order the faults were added; a fault without a command matches any.
// A counted fault is removed on its last use, and the copy in `used` is made before that, since
// erasing invalidates the iterator. Calling this uses the fault up, so callers test other
// conditions first.
bool SensorModel::takeFault(FaultKind kind, std::uint16_t command, Fault* used) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || (it->command && *it->command != command)) continue;
        if (used) *used = *it;
        ++counters_.faultsApplied;
        if (!it->always && --it->count == 0) faults_.erase(it);
        return true;
    }
    return false;
}

void SensorModel::record(LogRecord rec) {
    // Has to come before the push below, because a finished run of dropped bytes is found as the
    // last record in the log. It also keeps the sink in log order.
    flushLogSink();
    if (sink_ && rec.direction != Direction::Dropped) sink_(rec);
    log_.push_back(std::move(rec));
    while (log_.size() > options_.maxLogRecords && !log_.empty()) log_.pop_front();
}

// A fixed-seed xorshift generator, so a run with the same faults produces the same garbage bytes.
std::uint8_t SensorModel::garbageByte() {
    garbageState_ ^= garbageState_ << 13;
    garbageState_ ^= garbageState_ >> 17;
    garbageState_ ^= garbageState_ << 5;
    return static_cast<std::uint8_t>(garbageState_ >> 24);
}

void SensorModel::handleFrame(const Frame& frame, double t) {
    const std::uint16_t cmd = wordAt(frame.data(), 2);
    const std::uint16_t arg = wordAt(frame.data(), 4);
    if (cmd >= 1 && cmd <= kLastCommand)
        ++counters_.requests[cmd];
    else
        ++counters_.unknownRequests;

    LogRecord req;
    req.time = t;
    req.direction = Direction::Request;
    req.bytes.assign(frame.begin(), frame.end());
    req.command = cmd;
    req.argument = arg;
    // Silence and hang-up are decided before execute(), so the command has no effect on the
    // sensor. The later faults come after it: the command has been carried out and only its reply
    // suffers.
    if (takeFault(FaultKind::Silence, cmd)) {
        req.note = "fault silence: ignored";
        record(std::move(req));
        return;
    }
    if (takeFault(FaultKind::HangUp, cmd)) {
        req.note = "fault hangup";
        record(std::move(req));
        hangUp(t);
        return;
    }
    if (cmd < 1 || cmd > kLastCommand) req.note = "unknown command: not answered";
    record(std::move(req));

    Reply reply = execute(cmd, arg, frame, t);
    // Commands without an answer stop here, so they do not use up reply faults such as noreply or
    // delay.
    if (reply.bytes.empty()) return;

    LogRecord rep;
    rep.direction = Direction::Reply;
    rep.command = cmd;
    rep.argument = arg;
    std::string& note = rep.note;
    auto addNote = [&note](const std::string& s) { note += (note.empty() ? "" : ", ") + s; };
    if (!reply.frame) addNote("raw");
    Fault f;
    if (takeFault(FaultKind::NoReply, cmd)) {
        addNote("fault noreply");
        rep.time = t;
        record(std::move(rep));
        return;
    }
    // The sync and echo faults write to fixed offsets and must precede the short fault, which may
    // cut those bytes away. Raw replies have no such words; testing reply.frame first leaves the
    // fault waiting for a framed one.
    if (reply.frame && takeFault(FaultKind::WrongSync, cmd, &f)) {
        putWord(reply.bytes.data(), 0, f.value.value_or(0x00BB));
        addNote("fault badsync");
    }
    if (reply.frame && takeFault(FaultKind::WrongEcho, cmd, &f)) {
        putWord(reply.bytes.data(), 2, f.value.value_or(static_cast<std::uint16_t>(cmd + 1)));
        addNote("fault badecho");
    }
    if (takeFault(FaultKind::ShortReply, cmd, &f)) {
        // The minimum makes this cut only; a length beyond the reply leaves it whole. Short and
        // long combine: 36 bytes cut to 10 and extended by 3 give 13.
        reply.bytes.resize(std::min<std::size_t>(reply.bytes.size(), f.bytes));
        addNote("fault short");
    }
    if (takeFault(FaultKind::LongReply, cmd, &f)) {
        for (unsigned i = 0; i < f.bytes; ++i) reply.bytes.push_back(garbageByte());
        addNote("fault long");
    }
    if (takeFault(FaultKind::Garbage, cmd, &f)) {
        std::vector<std::uint8_t> junk;
        for (unsigned i = 0; i < f.bytes; ++i) junk.push_back(garbageByte());
        reply.bytes.insert(reply.bytes.begin(), junk.begin(), junk.end());
        addNote("fault garbage");
    }
    double extra = 0.0;
    if (takeFault(FaultKind::Delay, cmd, &f)) {
        extra = f.delay;
        addNote("fault delay");
    }
    // A short fault of 0 bytes can leave nothing to send. Without this return, the first due time
    // below would be read past the end of the queue.
    if (reply.bytes.empty()) {
        rep.time = t;
        record(std::move(rep));
        return;
    }
    // Earlier replies may still be waiting, so the position is noted before schedule() appends; it
    // then points at this reply's first byte.
    const std::size_t firstIndex = output_.size();
    schedule(reply.bytes, t, extra);
    rep.time = output_[firstIndex].due;
    rep.bytes = std::move(reply.bytes);
    ++counters_.replies[cmd];
    record(std::move(rep));
}

void SensorModel::schedule(const std::vector<std::uint8_t>& bytes, double readyAt,
                           double extraDelay) {
    const double bt = byteTime();
    const double processing = options_.paced ? options_.processingTime : 0.0;
    // A reply waits for its processing time and for the previous reply to leave the transmitter.
    // This keeps output_ sorted by due time, which hangUp() and takeDue() rely on. An injected
    // delay applies even when pacing is off.
    const double start = std::max(readyAt + processing + extraDelay, txFreeAt_);
    for (std::size_t j = 0; j < bytes.size(); ++j)
        output_.push_back({start + static_cast<double>(j + 1) * bt, bytes[j]});
    txFreeAt_ = start + static_cast<double>(bytes.size()) * bt;
}

Frame SensorModel::replyFrame(std::uint16_t command, std::uint16_t argument,
                              const Words15& data) const {
    Frame f{};
    putWord(f.data(), 0, kReplySync);
    putWord(f.data(), 2, command);
    putWord(f.data(), 4, argument);
    for (std::size_t k = 0; k < kDataWords; ++k) putWord(f.data(), 6 + 2 * k, data[k]);
    return f;
}

// Carries out a command and builds its answer; empty bytes mean none is sent. `frame` marks
// answers that begin with the reply sync and command words, the ones the sync and echo faults can
// alter.
SensorModel::Reply SensorModel::execute(std::uint16_t cmd, std::uint16_t arg, const Frame& frame,
                                        double t) {
    Words15 data{};
    for (std::size_t k = 0; k < kDataWords; ++k) data[k] = wordAt(frame.data(), 6 + 2 * k);
    const int set = arg ? 1 : 0;
    Reply r;
    auto frameReply = [&](const Words15& words, std::uint16_t argWord) {
        Frame f = replyFrame(cmd, argWord, words);
        r.bytes.assign(f.begin(), f.end());
        r.frame = true;
    };
    switch (cmd) {
    case CMD_WRITERAM:
    case CMD_WRITEEEPROM: {
        // RAM and EEPROM are separate stores here: writing one does not change the other, and
        // measurements use RAM.
        auto& sets = cmd == CMD_WRITERAM ? ram_ : eeprom_;
        sets[set] = data;
        if (options_.replyToWrites) frameReply(sets[set], arg);
        break;
    }
    case CMD_READRAM:
        frameReply(ram_[set], arg);
        break;
    case CMD_READEEPROM:
        frameReply(eeprom_[set], arg);
        break;
    case CMD_ECHO:
        frameReply(data, arg);
        break; // the data words come back unchanged
    case CMD_TEACH: {
        LiveData live = peekLive(t);
        noteMeasurement(live);
        // The current measurement becomes the setpoint of set 1 in RAM, whatever the argument.
        // EEPROM keeps its old setpoint.
        ram_[0][6] = live.value;
        frameReply(ram_[0], arg);
        break;
    }
    case CMD_VERSION: {
        r.bytes.assign(kFirmwareSize, 0);
        const std::string& text = profile_.firmwareText;
        // Board type 0 sends each character as a 16-bit word with the high byte 0, so "AB" goes
        // out as 00 41 00 42. Other types send plain bytes. Longer text is cut and shorter text is
        // padded with zeros.
        if (profile_.boardType == 0) {
            for (std::size_t k = 0; k < kFirmwareSize / 2 && k < text.size(); ++k)
                r.bytes[2 * k + 1] = static_cast<std::uint8_t>(text[k]);
        } else {
            for (std::size_t k = 0; k < kFirmwareSize && k < text.size(); ++k)
                r.bytes[k] = static_cast<std::uint8_t>(text[k]);
        }
        break;
    }
    case CMD_GETRAW: {
        LiveData live = liveFrame(t);
        Frame f{};
        putWord(f.data(), 0, kReplySync);
        putWord(f.data(), 2, CMD_GETRAW);
        auto w = live.words();
        // The live words start at offset 4, where other replies repeat the argument, so
        // replyFrame() cannot be used.
        for (std::size_t k = 0; k < kLiveWords; ++k) putWord(f.data(), 4 + 2 * k, w[k]);
        r.bytes.assign(f.begin(), f.end());
        r.frame = true;
        break;
    }
    case CMD_DATA64: {
        // The argument is the index of the first sample. Reading the line does not advance the
        // noise, so blocks fetched one after another share the same noise until the next
        // CMD_GETRAW. Samples past the end of the curve stay 0.
        const Curve curve = data[0] == 0 ? videoLine(t) : storedThreshold_;
        r.bytes.assign(kBlockSize, 0);
        for (std::size_t i = 0; i < kBlockSamples; ++i) {
            const std::size_t index = static_cast<std::size_t>(arg) + i;
            if (index < kCurveSamples) putWord(r.bytes.data(), 2 * i, curve[index]);
        }
        break;
    }
    case CMD_HARDWARE: {
        Frame f{};
        putWord(f.data(), 0, kReplySync);
        putWord(f.data(), 2, CMD_HARDWARE);
        putWord(f.data(), 4, profile_.ccdType);
        putWord(f.data(), 6, profile_.maxPixel);
        putWord(f.data(), 8, profile_.resolution);
        putWord(f.data(), 10, profile_.boardType);
        putWord(f.data(), 12, profile_.virtualPixels);
        putWord(f.data(), 14, profile_.subPixels);
        putWord(f.data(), 16, profile_.firstPixel);
        putWord(f.data(), 18, profile_.lastPixel);
        putWord(f.data(), 20, profile_.firmwareVersion);
        putWord(f.data(), 24, profile_.adcFullScale);
        r.bytes.assign(f.begin(), f.end());
        r.frame = true;
        break;
    }
    case CMD_RESETMAXMIN: {
        resetExtremes();
        Words15 w{};
        w[0] = anaMax_;
        w[1] = anaMin_;
        frameReply(w, arg);
        break;
    }
    case CMD_CALIB: {
        // Arguments 0 and 1 just switch the mode flag. Argument 2 stores a new slope and offset in
        // RAM and clears their high words, so an old 32-bit value cannot linger. The reply carries
        // the low words in each case.
        if (arg == 1) calibrationMode_ = true;
        if (arg == 0) calibrationMode_ = false;
        if (arg == 2) {
            ram_[1][11] = data[1];
            ram_[1][12] = 0;
            ram_[1][13] = data[2];
            ram_[1][14] = 0;
        }
        Words15 w{};
        w[0] = static_cast<std::uint16_t>(calSlope() & 0xFFFF);
        w[1] = static_cast<std::uint16_t>(calOffset() & 0xFFFF);
        frameReply(w, arg);
        break;
    }
    case CMD_AUTOTRACK: {
        if (arg == 0) {
            tracking_ = 0; // an unfinished laser-power search leaves laserPower as it was
        } else if (arg == 1) {
            tracking_ = 1;
            trackFrames_ = 0;
            powerStart_ = ram_[0][0];
            // Set at the start so that dynpow() reports the old power until the first live frame.
            // The functions advance per CMD_GETRAW, not with time.
            dynpow_ = powerStart_;
        } else if (arg == 2) {
            tracking_ = 2;
            trackFrames_ = 0;
        } else if (arg == 3) {
            // Auto-tracking alters only the working curve; this copies it to the stored one that
            // CMD_DATA64 returns. It does not stop a function in progress.
            storedThreshold_ = workingThreshold_;
        }
        Words15 w{};
        w[0] = static_cast<std::uint16_t>(tracking_);
        frameReply(w, arg);
        break;
    }
    default:
        break; // not in the command table: no answer
    }
    return r;
}

// A hang-up is an event of its own, as a closed line is on a real descriptor.
double SensorModel::nextDue() const {
    const double next = output_.empty() ? kNever : output_.front().due;
    return std::min(next, hangUpAt_);
}

// Bytes that are due but do not fit in `max` stay queued for the next call.
std::size_t SensorModel::takeDue(double now, std::uint8_t* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max && !output_.empty() && output_.front().due <= now) {
        out[n++] = output_.front().byte;
        output_.pop_front();
    }
    return n;
}

void SensorModel::resetLine() {
    rx_.clear();
    output_.clear();
    // With the times back at 0 the next write starts at its own time instead of waiting for bytes
    // that were thrown away. A hang-up, the faults and the log are kept.
    rxFreeAt_ = txFreeAt_ = lastArrival_ = 0.0;
}

} // namespace sim
