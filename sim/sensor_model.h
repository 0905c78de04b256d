// The simulated sensor: request bytes in (with the time the host wrote them), reply bytes
// out (each with the time it has fully arrived at the host), as on a 19200-baud line.
// Plain C++; not thread-safe (the pty server guards it with a mutex).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/faults.h"
#include "sim/profiles.h"
#include "sim/protocol.h"

namespace sim {

// Which edges of the object the CCD line sees.
enum class EdgeMode {
    None,     // nothing in the light path
    OneLeft,  // only the object's left edge: its shadow runs to the end of the line
    OneRight, // only its right edge: its shadow covers the start of the line
    Two,      // both edges, shadow between them
};
const char* edgeModeName(EdgeMode mode);

enum class Direction {
    Request, // a complete request frame the sensor took in
    Reply,   // what the sensor sent, garbage and extra bytes included
    Dropped, // bytes the receiver threw away (no frame start, or a partial frame gone idle)
};
const char* directionName(Direction direction);

struct LogRecord {
    // Request: arrival of its last byte. Reply: due time of its first byte. Dropped: arrival
    // of the last byte dropped.
    double time = 0.0;
    Direction direction = Direction::Request;
    std::vector<std::uint8_t> bytes;
    std::uint16_t command = 0; // the request's code (a reply carries the one it answers)
    std::uint16_t argument = 0;
    std::string note; // faults applied, why bytes were dropped
};
// "0.018750 REQ CMD_ECHO(5) arg=0 00 55 00 05 ..." plus " [note]" when there is one.
std::string formatLogLine(const LogRecord& record);

struct Counters {
    std::array<std::uint32_t, kLastCommand + 1> requests{}; // by command code 1..13
    std::array<std::uint32_t, kLastCommand + 1> replies{};
    std::uint32_t unknownRequests = 0; // codes outside 1..13: not answered
    std::uint32_t droppedBytes = 0;
    std::uint32_t discardedPartialFrames = 0;
    std::uint32_t faultsApplied = 0;
};

struct ModelOptions {
    double processingTime = kDefaultProcessingTime; // last request byte to first reply byte
    bool paced = true;                   // false: bytes take no line time, replies start at once
    bool replyToWrites = false;          // commands 1 and 3 answer with the stored set
    double frameGap = 4 * kByteTime;     // idle line that discards a partial request
    unsigned autoPowerFrames = 20;       // live frames the automatic laser power runs
    unsigned autoTrackFrames = 20;       // live frames the threshold auto-tracking runs
    std::uint16_t autoPowerTarget = 620; // power the automatic laser power settles at
    std::size_t maxLogRecords = 100000;  // oldest records are dropped beyond this
};

struct TimedByte {
    double due = 0.0;
    std::uint8_t byte = 0;
};

struct ObjectEdges {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};

struct LiveData {
    std::uint16_t leftEdge = 0, rightEdge = 0, value = 0;
    std::uint32_t micrometre = 0;
    std::uint16_t setpoint = 0, tolerance = 0, edgeCount = 0, mvStart = 0, mvEnd = 0;
    std::uint16_t dynpow = 0, analogMax = 0, analogMin = 0, in0 = 0, videoMax = 0;
    std::uint16_t tracking = 0;
    std::array<std::uint16_t, kLiveWords> words() const;
};

// Parameter set 1 and 2 as the sensor starts without a parameter file (the tool's defaults).
Words15 defaultSet1();
Words15 defaultSet2();

class SensorModel {
  public:
    SensorModel();
    explicit SensorModel(const ModelOptions& options);

    ModelOptions& options() { return options_; }
    const ModelOptions& options() const { return options_; }

    // ---- sensor type and stored data -----------------------------------------------------
    bool setProfile(std::string_view name); // false (nothing changed) for an unknown name
    void setProfile(const SensorProfile& profile);
    const SensorProfile& profile() const { return profile_; }
    void setFirmwareText(std::string text) { profile_.firmwareText = std::move(text); }
    // Both sets in RAM and EEPROM from a parameter file; on failure nothing changes.
    bool seedFromFile(const std::string& path, std::string& error);
    void seedDefaults();

    // Set index 0 is parameter set 1, any other value set 2.
    const Words15& ram(int setIndex) const { return ram_[setIndex ? 1 : 0]; }
    const Words15& eeprom(int setIndex) const { return eeprom_[setIndex ? 1 : 0]; }
    void setRam(int setIndex, const Words15& words) { ram_[setIndex ? 1 : 0] = words; }
    void setEeprom(int setIndex, const Words15& words) { eeprom_[setIndex ? 1 : 0] = words; }
    std::uint32_t calSlope() const;  // set 2 in RAM, words 11 (low) and 12 (high)
    std::uint32_t calOffset() const; // words 13 and 14

    // ---- physical state ------------------------------------------------------------------
    // Edges in sub-pixel units; given in either order.
    void setObject(std::uint16_t left, std::uint16_t right);
    ObjectEdges object() const { return object_; }
    // The object's edges at time t (the oscillation applied).
    ObjectEdges objectAt(double t) const;
    void setEdgeMode(EdgeMode mode) { edgeMode_ = mode; }
    EdgeMode edgeMode() const { return edgeMode_; }
    // The object swings by +-amplitude sub-pixels around its place with this period.
    void setOscillation(double amplitude, double period);
    void stopOscillation() { oscAmplitude_ = 0.0; }
    void setIn0(std::uint16_t value) { in0_ = value; }

    // What the sensor would report at time t, without side effects.
    LiveData peekLive(double t) const;
    std::uint16_t measuredValue(double t) const;
    std::uint32_t micrometreValue(std::uint16_t measured) const;
    Curve videoLine(double t) const;
    const Curve& workingThreshold() const { return workingThreshold_; }
    const Curve& storedThreshold() const { return storedThreshold_; }
    void setWorkingThreshold(const Curve& c) { workingThreshold_ = c; }
    void setStoredThreshold(const Curve& c) { storedThreshold_ = c; }
    std::uint16_t analogMax() const { return anaMax_; }
    std::uint16_t analogMin() const { return anaMin_; }
    // 0 none, 1 automatic laser power, 2 threshold auto-tracking.
    int trackingState() const { return tracking_; }
    std::uint16_t dynpow() const;
    bool calibrationMode() const { return calibrationMode_; }

    // ---- faults --------------------------------------------------------------------------
    void addFault(const Fault& fault) { faults_.push_back(fault); }
    void clearFaults() { faults_.clear(); }
    const std::vector<Fault>& faults() const { return faults_; }
    // The device goes away at time t: no more bytes in or out.
    void hangUp(double t);
    bool hungUp(double now) const { return now >= hangUpAt_; }
    double hangUpTime() const { return hangUpAt_; } // infinity while none is due

    // ---- the line --------------------------------------------------------------------------
    // The host wrote these bytes at `time`; they reach the sensor one byte time apart.
    void receive(const std::uint8_t* data, std::size_t count, double time);
    // Due time of the next reply byte, or infinity.
    double nextDue() const;
    // Moves the bytes due by `now` (at most `max`) into `out`.
    std::size_t takeDue(double now, std::uint8_t* out, std::size_t max);
    const std::deque<TimedByte>& pendingOutput() const { return output_; }
    // The port was closed: a partial request and unsent reply bytes are gone.
    void resetLine();

    // ---- observability -------------------------------------------------------------------
    const std::deque<LogRecord>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    const Counters& counters() const { return counters_; }
    void resetCounters() { counters_ = {}; }
    // Called for every record as it is made (the pty server writes its log file from it).
    // Dropped bytes reach the sink when their run has ended (the next record, or this call).
    void setLogSink(std::function<void(const LogRecord&)> sink) { sink_ = std::move(sink); }
    void flushLogSink();

  private:
    struct Reply {
        std::vector<std::uint8_t> bytes;
        bool frame = false;
    };

    void acceptByte(std::uint8_t byte, double arrival);
    void drop(std::size_t count, double time, const char* why);
    void handleFrame(const Frame& frame, double t);
    Reply execute(std::uint16_t command, std::uint16_t argument, const Frame& frame, double t);
    Frame replyFrame(std::uint16_t command, std::uint16_t argument, const Words15& data) const;
    LiveData liveFrame(double t); // a measurement: advances the automatic functions
    void noteMeasurement(const LiveData& live);
    // Puts the bytes on the line after the processing time; returns how many fit before a
    // hang-up, and the due time of the first byte in `firstDue`.
    std::size_t schedule(const std::vector<std::uint8_t>& bytes, double readyAt, double extraDelay,
                         double* firstDue);
    bool takeFault(FaultKind kind, std::uint16_t command, Fault* used = nullptr);
    void record(LogRecord rec);
    std::uint8_t garbageByte();
    double byteTime() const { return options_.paced ? kByteTime : 0.0; }
    void resetExtremes();

    ModelOptions options_;
    SensorProfile profile_;
    std::array<Words15, 2> ram_{};
    std::array<Words15, 2> eeprom_{};

    ObjectEdges object_{300, 700};
    EdgeMode edgeMode_ = EdgeMode::Two;
    double oscAmplitude_ = 0.0;
    double oscPeriod_ = 10.0;
    std::uint16_t in0_ = 0;
    std::uint32_t noiseSeed_ = 0;

    Curve workingThreshold_{};
    Curve storedThreshold_{};
    std::uint16_t anaMax_ = 0;
    std::uint16_t anaMin_ = 0;
    int tracking_ = 0;
    unsigned trackFrames_ = 0; // live frames since the automatic function started
    std::uint16_t powerStart_ = 0;
    std::uint16_t dynpow_ = 0;
    bool calibrationMode_ = false;

    std::vector<Fault> faults_;
    double hangUpAt_;
    std::uint32_t garbageState_ = 0x2545F491u;

    std::vector<std::uint8_t> rx_; // partial request
    double lastArrival_ = 0.0;
    double rxFreeAt_ = 0.0; // when the host-to-sensor line is free again
    double txFreeAt_ = 0.0; // when the sensor's transmitter is free again
    std::deque<TimedByte> output_;

    std::deque<LogRecord> log_;
    Counters counters_;
    std::function<void(const LogRecord&)> sink_;
    bool dropUnsent_ = false;
};

} // namespace sim
