// Statistics of the measured value: over the whole run and over a sliding window of the last
// N values, each update O(1). Plain C++, no state outside the objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

namespace data {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Mean and sum of squared deviations by Welford's update, so that values far from zero with
// a small spread (1e6 +- 0.01) keep their spread.
class Moments {
  public:
    void add(double x);
    // Takes back a value added before.
    void remove(double x);
    void clear() { *this = Moments(); }
    std::size_t count() const { return n_; }
    double mean() const { return n_ ? mean_ : kUndefined; }
    // Sample variance (n - 1); undefined below two values.
    double variance() const;

  private:
    std::size_t n_ = 0;
    double mean_ = 0.0;
    double m2_ = 0.0;
};

struct Summary {
    std::size_t count = 0;
    double mean = kUndefined;
    double sd = kUndefined; // sample standard deviation
    double min = kUndefined;
    double max = kUndefined;
    double range = kUndefined;
    // Mean of the moving ranges |x[i] - x[i-1]| of consecutive values; undefined below two.
    double mrBar = kUndefined;
};

// The constant d2 for moving ranges of two: the short-term deviation is mrBar / d2.
constexpr double kD2 = 1.128;

class RunStats {
  public:
    void add(double x);
    void clear() { *this = RunStats(); }
    Summary summary() const;

  private:
    Moments moments_;
    double min_ = 0.0;
    double max_ = 0.0;
    double last_ = 0.0;
    double mrSum_ = 0.0; // Neumaier-compensated, a run may take billions of ranges
    double mrCarry_ = 0.0;
};

// The newest `size` values of a stream. Keeps only those, so that memory stays flat however
// long the run (a larger window fills up with the values that follow). Minimum and maximum
// come from monotonic queues; the
// moments are recomputed from the values once per window length of removals, so rounding
// cannot pile up over a long run.
class WindowStats {
  public:
    static constexpr std::size_t kMinWindow = 10;
    static constexpr std::size_t kMaxWindow = 100000;
    static constexpr std::size_t kDefaultWindow = 1000;

    explicit WindowStats(std::size_t size = kDefaultWindow);
    // Clamped to kMinWindow..kMaxWindow; returns the size in force.
    std::size_t setSize(std::size_t size);
    std::size_t size() const { return size_; }
    void add(double x);
    void clear();
    Summary summary() const;
    // The values in the window, oldest first: value(0) .. value(count() - 1).
    std::size_t count() const { return moments_.count(); }
    double value(std::size_t i) const { return history_[history_.size() - count() + i]; }

  private:
    struct Entry {
        std::uint64_t seq;
        double value;
    };
    void rebuild();
    std::uint64_t firstSeq() const { return nextSeq_ - count(); }

    std::size_t size_;
    std::deque<double> history_; // the newest `size` values
    std::uint64_t nextSeq_ = 0;  // sequence number of the next value
    Moments moments_;
    std::deque<Entry> minQueue_; // increasing values
    std::deque<Entry> maxQueue_; // decreasing values
    std::size_t removals_ = 0;   // since the last rebuild
    double mrSum_ = 0.0;         // moving ranges inside the window
};

// Process capability against the band lower..upper; undefined without a spread or a band.
// Pp and Ppk take the overall deviation (n - 1); Cp and Cpk the short-term one, estimated
// from the moving range as mrBar / kD2. On a drifting value the two differ widely.
struct Capability {
    double pp = kUndefined;
    double ppk = kUndefined;
    double cp = kUndefined;
    double cpk = kUndefined;
};
Capability CapabilityOf(const Summary& s, double lower, double upper);

// One live frame as the statistics take it.
struct Sample {
    double value;      // sensor units
    double micrometre; // the sensor's value in micrometres
    double lower;      // tolerance band in force for this frame
    double upper;
};

inline bool InTolerance(const Sample& s) {
    return s.value >= s.lower && s.value <= s.upper;
}

// Window and whole run, in sensor units and in micrometres, with the share out of tolerance
// (each frame judged by the band it came with).
class MeasurementStats {
  public:
    struct Part {
        Summary value;
        Summary micrometre;
        Capability capability;        // against the band of the newest frame
        double outShare = kUndefined; // 0..1
    };

    void add(const Sample& s);
    void reset();
    std::size_t setWindow(std::size_t size);
    std::size_t window() const { return windowValue_.size(); }
    Part windowPart() const;
    Part runPart() const;
    const WindowStats& windowValues() const { return windowValue_; }
    bool haveBand() const { return haveBand_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }

  private:
    WindowStats windowValue_, windowMicrometre_, windowOut_;
    RunStats runValue_, runMicrometre_, runOut_;
    bool haveBand_ = false;
    double lower_ = 0.0;
    double upper_ = 0.0;
};

} // namespace data
