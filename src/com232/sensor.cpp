/*
 * Runs the exchanges of one sensor over the object's own link and keeps what the successful ones
 * brought. Apart from startLive, a failed exchange ends in done(), which stores its text and
 * reports time-outs. readLive and takeLive meet in tookLive, which also updates set 1, the words
 * the next live request carries. readFirmware decodes by the board type readHardware stored, so
 * readHardware has to succeed first.
 */
#include "com232/sensor.h"

#include "common/state.h"
#include "platform/timing.h"

namespace {
constexpr double kStepPause = 0.1;
// Positions in a set, each one higher than in a live frame, where the same values are words 5 and
// 6.
constexpr std::size_t kSetpointWord = 6;  // of set 1
constexpr std::size_t kToleranceWord = 7; // of set 1
} // namespace

Sensor::Live Sensor::LiveOf(const protocol::LiveWords& w, double time) {
    Live v;
    v.time = time;
    v.Ledge = w[0];
    v.Redge = w[1];
    v.Mvalue = w[2];
    // Low word first: w[3] = 0x2345 and w[4] = 1 give 0x12345, or 74565. The cast before the shift
    // keeps a high word of 0x8000 or more out of signed arithmetic.
    v.umValue = static_cast<std::uint32_t>(w[3]) | (static_cast<std::uint32_t>(w[4]) << 16);
    v.setpoint = w[5];
    v.tolerance = w[6];
    v.edcnt = w[7];
    v.mvstart = w[8];
    v.mvend = w[9];
    v.dynpow = w[10];
    v.anaMax = w[11];
    v.anaMin = w[12];
    v.in0 = w[13];
    v.videoMax = w[14];
    v.trk_flag = w[15];
    return v;
}

Sensor::Sensor(int port) : port_(port) {
    // The handler holds this, so the object must stay at its address. failure_ is set before
    // onLost runs, so the callback can already read lastFailure().
    link_.setLostHandler([this](const std::string& text) {
        wasLost_ = true;
        failure_ = text;
        if (onLost) onLost(text);
    });
}

int Sensor::open() {
    const int rc = link_.open(port_, TIMEOUT);
    if (rc >= 0 && wasLost_) {
        // Cleared before onBack, so the callback comes once per loss even if it opens the port
        // again itself.
        wasLost_ = false;
        if (onBack) onBack();
    }
    return rc;
}

void Sensor::close() {
    if (link_.isOpen()) link_.close();
}

void Sensor::pause() {
    Delay(kStepPause);
}

// Success leaves an older failure text in place, so lastFailure() means something only after a
// false return. A wrong reply shows in the return value and text alone; onTimeout is kept for
// time-outs.
bool Sensor::done(const protocol::Exchange& exchange, bool ok) {
    if (ok) return true;
    failure_ = exchange.fail;
    if (exchange.outcome == protocol::Outcome::TimedOut && onTimeout) onTimeout(failure_);
    return false;
}

bool Sensor::checkLine() {
    const auto echo = protocol::CheckLine(link_, protocol::kNoWords);
    return done(echo, static_cast<bool>(echo));
}

bool Sensor::readHardware() {
    // Only the frame that echoes the request answers: a stray live frame is no description.
    auto hw = protocol::ReadHardware(link_, protocol::kNoWords, ReplyKind::EchoFrame);
    if (!hw) {
        // Only the text changes; the outcome stays TimedOut, so done() still calls onTimeout.
        if (hw.outcome == protocol::Outcome::TimedOut) hw.fail = protocol::kHardwareText;
        return done(hw, false);
    }
    // Stored first because the sample step and the profile are derived from it; a failed read
    // leaves all three as they were.
    hardware_ = *hw.value;
    sampleStep_ = SampleStepOf(hardware_);
    profile_ = ProfileFor(hardware_, profile_);
    return true;
}

bool Sensor::readFirmware() {
    const auto text = protocol::ReadFirmware(link_, protocol::kNoWords, hardware_.pcbtype);
    if (text) firmware_ = *text.value;
    return done(text, static_cast<bool>(text));
}

bool Sensor::readSet(int storage, int setIndex, const Words& carried, Words* out) {
    const int index = setIndex == 0 ? 0 : 1;
    const auto set = protocol::ReadSet(link_, storage, index, carried, ReplyKind::EchoFrame);
    if (!set) return done(set, false);
    // An EEPROM read reaches the caller through out alone and leaves the live requests' words
    // untouched.
    if (storage == RAM) sets_[index] = *set.value;
    if (out != nullptr) *out = *set.value;
    return true;
}

bool Sensor::writeSet(int storage, int setIndex, const Words& words) {
    const int index = setIndex == 0 ? 0 : 1;
    const auto write = protocol::WriteSet(link_, storage, index, words);
    // With no reply awaited, Answered here means that the port took the whole frame, not that the
    // sensor accepted the set.
    const bool ok = write.outcome == protocol::Outcome::Answered;
    if (ok && storage == RAM) sets_[index] = words;
    return done(write, ok);
}

bool Sensor::readLive() {
    return tookLive(protocol::ReadLive(link_, sets_[0], ReplyKind::EchoFrame));
}

bool Sensor::startLive(LinkRequest& request) {
    const int written = protocol::SendLive(request, sets_[0]);
    // A short count or a negative code is a failure. It bypasses done(), so onTimeout does not
    // run.
    if (written == static_cast<int>(FRAME_LEN)) return true;
    failure_ = protocol::FailText(link_, protocol::kLiveTimeoutText);
    return false;
}

bool Sensor::takeLive(LinkRequest& request) {
    return tookLive(protocol::TakeLive(link_, request));
}

bool Sensor::tookLive(const protocol::Result<protocol::LiveWords>& frame) {
    if (!frame) return done(frame, false);
    live_ = LiveOf(*frame.value, Timer());
    // The next request carries the setpoint and tolerance the reply brought, as the run
    // loop's do.
    sets_[0][kSetpointWord] = live_.setpoint;
    sets_[0][kToleranceWord] = live_.tolerance;
    ++liveFrames_;
    // Runs last, so the callback finds live(), set 1 and the frame count already updated.
    if (onLive) onLive(live_);
    return true;
}

bool Sensor::readCurve(int source, Curve* out) {
    const auto curve = protocol::ReadCurve(link_, REQUEST_SYNC, source);
    if (!curve) {
        // Copies just the Exchange part, without the 256 values, so that the text can be replaced
        // while the outcome still decides about onTimeout.
        auto failed = static_cast<const protocol::Exchange&>(curve);
        failed.fail = protocol::FailText(link_, protocol::kBlockTimeoutText);
        return done(failed, false);
    }
    if (out != nullptr) *out = *curve.value;
    return true;
}

// The reply frame is not kept: live() and the stored sets stay as they are until a later exchange
// updates them.
bool Sensor::teach() {
    const auto reply = protocol::Teach(link_, protocol::kNoWords);
    return done(reply, static_cast<bool>(reply));
}

bool Sensor::resetMinMax() {
    const auto reply = protocol::ResetMinMax(link_, protocol::kNoWords);
    return done(reply, static_cast<bool>(reply));
}
