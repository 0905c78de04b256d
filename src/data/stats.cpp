/*
 * Keeps running statistics of measured values without storing a whole run, plus a window over the
 * newest ones. Moments carries the mean and squared deviations for both; RunStats adds extremes
 * and a compensated moving-range sum, while WindowStats also takes values back out as they age.
 * MeasurementStats feeds every sample to three windows and three run totals: value, micrometres
 * and an out-of-tolerance flag. Nothing is divided or rooted into a Summary until a part is asked
 * for, and capability is derived from that summary and the newest band.
 */
#include "data/stats.h"

#include <algorithm>
#include <cmath>

namespace data {

// For 2 then 4: the mean goes 2, then 3, and m2_ gains 2 * (4 - 3) = 2, so the variance is 2.
void Moments::add(double x) {
    ++n_;
    const double d = x - mean_;
    mean_ += d / static_cast<double>(n_);
    // One factor uses the old mean (d) and one the new; using the same mean twice would give a
    // wrong sum.
    m2_ += d * (x - mean_);
}

// Undoes add() in reverse: taking 4 from {2, 4} gives d = 1, mean 3 - 1/1 = 2 and m2_ 2 - 1 * 2 =
// 0. The last value goes through clear(), since the division below would be by zero.
void Moments::remove(double x) {
    if (n_ <= 1) {
        clear();
        return;
    }
    const double d = x - mean_;
    --n_;
    mean_ -= d / static_cast<double>(n_);
    m2_ -= d * (x - mean_);
    if (m2_ < 0) m2_ = 0; // rounding, never a negative spread
}

double Moments::variance() const {
    if (n_ < 2) return kUndefined;
    return m2_ / static_cast<double>(n_ - 1);
}

namespace {
// Leaves mrBar undefined for the callers to fill. With one value the range is 0 but sd stays
// undefined.
Summary summarize(const Moments& m, double min, double max) {
    Summary s;
    s.count = m.count();
    if (s.count == 0) return s;
    s.mean = m.mean();
    const double v = m.variance();
    s.sd = std::isnan(v) ? kUndefined : std::sqrt(v);
    s.min = min;
    s.max = max;
    s.range = max - min;
    return s;
}
} // namespace

void RunStats::add(double x) {
    if (moments_.count() == 0) {
        min_ = max_ = x;
    } else {
        min_ = std::min(min_, x);
        max_ = std::max(max_, x);
        const double r = std::fabs(x - last_);
        const double t = mrSum_ + r;
        // Saves the low digits the addition drops, taken from the smaller operand: 1e16 + 1 rounds
        // to 1e16, and the lost 1 lands in mrCarry_.
        mrCarry_ += std::fabs(mrSum_) >= r ? (mrSum_ - t) + r : (r - t) + mrSum_;
        mrSum_ = t;
    }
    last_ = x;
    moments_.add(x);
}

Summary RunStats::summary() const {
    Summary s = summarize(moments_, min_, max_);
    // n values have n - 1 ranges between them; the carry joins the sum only here.
    if (s.count >= 2) s.mrBar = (mrSum_ + mrCarry_) / static_cast<double>(s.count - 1);
    return s;
}

WindowStats::WindowStats(std::size_t size) : size_(std::clamp(size, kMinWindow, kMaxWindow)) {}

std::size_t WindowStats::setSize(std::size_t size) {
    size = std::clamp(size, kMinWindow, kMaxWindow);
    if (size != size_) {
        size_ = size;
        while (history_.size() > size_) history_.pop_front();
        // Needed for growth too, as the removal count starts again for the new length.
        rebuild();
    }
    return size_;
}

// nextSeq_ runs on: only its distance to the queued numbers matters.
void WindowStats::clear() {
    history_.clear();
    moments_.clear();
    mrSum_ = 0.0;
    minQueue_.clear();
    maxQueue_.clear();
    removals_ = 0;
}

void WindowStats::add(double x) {
    // Must precede the push, while back() is still the previous value.
    if (moments_.count() > 0) mrSum_ += std::fabs(x - history_.back());
    history_.push_back(x);
    const std::uint64_t seq = nextSeq_++;
    moments_.add(x);
    while (!minQueue_.empty() && minQueue_.back().value >= x) minQueue_.pop_back();
    // An older value that is not smaller can never be the minimum again, so it was dropped: 5, 3,
    // 4 leaves 3, 4 with the minimum in front.
    minQueue_.push_back({seq, x});
    while (!maxQueue_.empty() && maxQueue_.back().value <= x) maxQueue_.pop_back();
    maxQueue_.push_back({seq, x});

    if (moments_.count() > size_) {
        // The value leaving is the one before the window's first.
        const std::size_t at = history_.size() - moments_.count();
        const double gone = history_[at];
        moments_.remove(gone);
        // The range between the leaving value and its successor has lost one end, so it leaves
        // too.
        mrSum_ -= std::fabs(history_[at + 1] - gone);
        if (mrSum_ < 0) mrSum_ = 0; // rounding
        const std::uint64_t first = firstSeq();
        while (!minQueue_.empty() && minQueue_.front().seq < first) minQueue_.pop_front();
        while (!maxQueue_.empty() && maxQueue_.front().seq < first) maxQueue_.pop_front();
        // history_ still holds one value too many here; rebuild() reads only the newest size_ of
        // them.
        if (++removals_ >= size_) rebuild();
    }
    // Trimmed last, because the removal above still reads the old value.
    if (history_.size() > size_) history_.pop_front();
}

void WindowStats::rebuild() {
    const std::size_t n = std::min(size_, history_.size());
    moments_.clear();
    minQueue_.clear();
    maxQueue_.clear();
    removals_ = 0;
    mrSum_ = 0.0;
    // Renumbers so that the newest value has nextSeq_ - 1, which keeps firstSeq() in step with the
    // queues.
    const std::uint64_t first = nextSeq_ - n;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = history_[history_.size() - n + i];
        const std::uint64_t seq = first + i;
        if (i > 0) mrSum_ += std::fabs(x - history_[history_.size() - n + i - 1]);
        moments_.add(x);
        while (!minQueue_.empty() && minQueue_.back().value >= x) minQueue_.pop_back();
        minQueue_.push_back({seq, x});
        while (!maxQueue_.empty() && maxQueue_.back().value <= x) maxQueue_.pop_back();
        maxQueue_.push_back({seq, x});
    }
}

Summary WindowStats::summary() const {
    if (moments_.count() == 0) return {};
    Summary s = summarize(moments_, minQueue_.front().value, maxQueue_.front().value);
    if (s.count >= 2) s.mrBar = mrSum_ / static_cast<double>(s.count - 1);
    return s;
}

namespace {
// Potential and centred capability of the band for one deviation; both undefined without
// a spread.
void capabilityFor(double sd, double mean, double lower, double upper, double* potential,
                   double* centred) {
    // Written as a negation so that NaN is refused along with zero.
    if (!(sd > 0) || !std::isfinite(sd)) return;
    const double p = (upper - lower) / (6.0 * sd);
    // The nearer limit decides: band 0..12, mean 5, sd 1 gives p = 12/6 = 2 but k = 5/3 = 1.67.
    const double k = std::min(upper - mean, mean - lower) / (3.0 * sd);
    if (!std::isfinite(p) || !std::isfinite(k)) return;
    *potential = p;
    *centred = k;
}
} // namespace

Capability CapabilityOf(const Summary& s, double lower, double upper) {
    Capability c;
    // An empty summary has a NaN mean and leaves here with all four figures undefined.
    if (!(upper > lower) || !std::isfinite(s.mean)) return c;
    capabilityFor(s.sd, s.mean, lower, upper, &c.pp, &c.ppk);
    capabilityFor(s.mrBar / kD2, s.mean, lower, upper, &c.cp, &c.cpk);
    return c;
}

void MeasurementStats::add(const Sample& s) {
    // As 0 or 1, the mean of these flags is the share out of tolerance.
    const double out = InTolerance(s) ? 0.0 : 1.0;
    windowValue_.add(s.value);
    windowMicrometre_.add(s.micrometre);
    windowOut_.add(out);
    runValue_.add(s.value);
    runMicrometre_.add(s.micrometre);
    runOut_.add(out);
    haveBand_ = true;
    lower_ = s.lower;
    upper_ = s.upper;
}

void MeasurementStats::reset() {
    windowValue_.clear();
    windowMicrometre_.clear();
    windowOut_.clear();
    runValue_.clear();
    runMicrometre_.clear();
    runOut_.clear();
    haveBand_ = false;
    lower_ = upper_ = 0.0;
}

std::size_t MeasurementStats::setWindow(std::size_t size) {
    // All three windows take the same size, so their figures cover the same frames.
    windowMicrometre_.setSize(size);
    windowOut_.setSize(size);
    return windowValue_.setSize(size);
}

namespace {
MeasurementStats::Part partOf(const Summary& value, const Summary& micrometre, const Summary& out,
                              bool band, double lower, double upper) {
    MeasurementStats::Part p;
    p.value = value;
    p.micrometre = micrometre;
    if (band) p.capability = CapabilityOf(value, lower, upper);
    p.outShare = out.mean;
    return p;
}
} // namespace

MeasurementStats::Part MeasurementStats::windowPart() const {
    return partOf(windowValue_.summary(), windowMicrometre_.summary(), windowOut_.summary(),
                  haveBand_, lower_, upper_);
}

MeasurementStats::Part MeasurementStats::runPart() const {
    return partOf(runValue_.summary(), runMicrometre_.summary(), runOut_.summary(), haveBand_,
                  lower_, upper_);
}

} // namespace data
