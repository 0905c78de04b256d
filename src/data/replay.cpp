/*
 * Feeds recorded replies back to a host that writes request frames. Bytes gather in partial_ until
 * a frame is whole; answer() then picks an exchange by exact bytes or, failing that, by likeness,
 * and queues its reply chunks in output_ with due times. takeDue() hands them out by the caller's
 * clock, so `now` must run on one scale across all calls. cursor_ ties the choices together: it
 * names the exchange expected next and moves only forward.
 */
#include "data/replay.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace data {

namespace {
// Command word of a request frame (bytes 2-3), or a value no frame has.
std::uint32_t commandOf(const std::vector<std::uint8_t>& r) {
    // One above the largest 16-bit word, so short frames never share a bucket with a real command.
    // Bytes 0x01 0x02 at positions 2 and 3 give 258.
    if (r.size() < 4) return 0x10000;
    return static_cast<std::uint32_t>(r[2]) << 8 | r[3];
}
// A short frame gives 0, the same as a real argument of 0, so describe() checks the length first.
unsigned argumentOf(const std::vector<std::uint8_t>& r) {
    if (r.size() < 6) return 0;
    return static_cast<unsigned>(r[4]) << 8 | r[5];
}
std::string describe(const std::vector<std::uint8_t>& r) {
    if (r.size() < 6) return std::to_string(r.size()) + " bytes";
    return "command " + std::to_string(commandOf(r)) + " argument " + std::to_string(argumentOf(r));
}
// The length goes into the string as well, so zero bytes inside a frame do not cut the key short.
std::string keyOf(const std::vector<std::uint8_t>& r) {
    return {reinterpret_cast<const char*>(r.data()), r.size()};
}
// Counts equal bytes at equal positions over the shorter length; two identical whole frames score
// 36.
std::size_t sameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] == b[i];
    return n;
}
constexpr double kQuietSeconds = 5.0; // repeats of one note within this are counted, not said
} // namespace

ReplayDevice::ReplayDevice(Recording recording, Note note)
    : recording_(std::move(recording)), note_(std::move(note)) {
    // Indices are added in rising order, which keeps every list sorted for the binary searches in
    // answer() and closest().
    for (std::size_t i = 0; i < recording_.exchanges.size(); ++i) {
        const auto& req = recording_.exchanges[i].request;
        exact_[keyOf(req)].push_back(i);
        byCommand_[commandOf(req)].push_back(i);
    }
}

// Drops a half-written frame and undelivered replies. cursor_ and the counters stay, so the replay
// goes on from the same exchange afterwards.
void ReplayDevice::close() {
    partial_.clear();
    output_.clear();
}

void ReplayDevice::hostWrite(const std::uint8_t* data, std::size_t count, double now) {
    partial_.insert(partial_.end(), data, data + count);
    // One write may carry part of a frame or several: of 40 bytes, 36 are answered and 4 wait for
    // the next write.
    while (partial_.size() >= kFrameLength) {
        const std::vector<std::uint8_t> request(partial_.begin(), partial_.begin() + kFrameLength);
        partial_.erase(partial_.begin(), partial_.begin() + kFrameLength);
        answer(request, now);
    }
}

void ReplayDevice::say(const std::string& key, const std::string& text, double now) {
    if (!note_) return;
    // Held-back repeats leave lastNoteTime_ alone, so a steady stream of one note is still said
    // about every five seconds. A note with another key goes out at once and carries the count.
    if (key == lastKey_ && now - lastNoteTime_ < kQuietSeconds) {
        ++quiet_;
        return;
    }
    std::string line = "replay: " + text;
    if (quiet_ > 0)
        line += " (" + std::to_string(quiet_) + " more like the last note before this one)";
    quiet_ = 0;
    lastKey_ = key;
    lastNoteTime_ = now;
    note_(line);
}

// Needs at least one exchange, which answer() checks; otherwise the result is no valid index.
std::size_t ReplayDevice::closest(const std::vector<std::uint8_t>& request) const {
    const auto& all = recording_.exchanges;
    auto sameCommand = byCommand_.find(commandOf(request));
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    std::size_t best = none, bestScore = 0, bestDistance = none;
    auto consider = [&](std::size_t i) {
        const std::size_t score = sameBytes(request, all[i].request);
        // Ahead of the expected exchange counts as nearer than behind it.
        const std::size_t distance = i >= cursor_ ? 2 * (i - cursor_) : 2 * (cursor_ - i) - 1;
        // Likeness decides first and distance only breaks ties. No two candidates share a
        // distance, so the order of the scan does not matter.
        if (best == none || score > bestScore || (score == bestScore && distance < bestDistance)) {
            best = i;
            bestScore = score;
            bestDistance = distance;
        }
    };
    if (sameCommand != byCommand_.end()) {
        // The span counts entries of this command's list here, so it can reach much further than
        // kSearchSpan exchanges.
        const auto& list = sameCommand->second;
        const auto at = std::lower_bound(list.begin(), list.end(), cursor_) - list.begin();
        const std::size_t from = static_cast<std::size_t>(at) > kSearchSpan ? at - kSearchSpan : 0;
        const std::size_t to = std::min(list.size(), static_cast<std::size_t>(at) + kSearchSpan);
        for (std::size_t k = from; k < to; ++k) consider(list[k]);
    } else {
        const std::size_t from = cursor_ > kSearchSpan ? cursor_ - kSearchSpan : 0;
        const std::size_t to = std::min(all.size(), cursor_ + kSearchSpan);
        for (std::size_t i = from; i < to; ++i) consider(i);
        if (best == none)
            for (std::size_t i = all.size() > kSearchSpan ? all.size() - kSearchSpan : 0;
                 i < all.size(); ++i)
                consider(i);
    }
    return best;
}

void ReplayDevice::answer(const std::vector<std::uint8_t>& request, double now) {
    const auto& all = recording_.exchanges;
    if (all.empty()) return;
    std::size_t chosen = std::numeric_limits<std::size_t>::max();
    const auto exact = exact_.find(keyOf(request));
    // Tested apart from the lookup below so that a request in its recorded order is not counted as
    // a skip.
    if (cursor_ < all.size() && all[cursor_].request == request) {
        chosen = cursor_;
    } else if (exact != exact_.end()) {
        const auto& list = exact->second;
        // With cursor_ at 5 and the request recorded at 2 and 9, exchange 9 is chosen and 4 are
        // reported as skipped.
        const auto ahead = std::lower_bound(list.begin(), list.end(), cursor_);
        if (ahead != list.end()) {
            chosen = *ahead;
            ++skipped_;
            say("skip",
                "skipped " + std::to_string(chosen - cursor_) +
                    " recorded exchanges to the next request like this one (" + describe(request) +
                    ", recording line " + std::to_string(all[chosen].line) + ")",
                now);
        } else if (cursor_ >= all.size()) {
            chosen = list.back();
            if (!saidEnd_) {
                saidEnd_ = true;
                say("end",
                    "past the end of the recording: answering with the replies recorded "
                    "for the same requests",
                    now);
            }
        } else {
            chosen = list.back();
            ++skipped_;
            say("again " + describe(request),
                "answering " + describe(request) + " again with its reply from recording line " +
                    std::to_string(all[chosen].line),
                now);
        }
    } else {
        chosen = closest(request);
        ++mismatched_;
        say("closest " + describe(request),
            "no recorded request like " + describe(request) +
                "; answering with the reply recorded for " + describe(all[chosen].request) +
                " (recording line " + std::to_string(all[chosen].line) + ")",
            now);
    }

    const Exchange& e = all[chosen];
    // An answer taken from behind leaves cursor_ in place, so the host can repeat an old request
    // and then carry on in order.
    if (chosen >= cursor_) cursor_ = chosen + 1;
    // Due times never decrease along output_, even when a reply is queued before the previous one
    // has gone out; nextDue() and takeDue() look only at the front. A chunk recorded 0.05 s after
    // its request is due at 10.05 for a request at 10.0.
    double last = output_.empty() ? now : output_.back().due;
    for (const ReplyChunk& chunk : e.reply) {
        const double due = std::max(last, now + std::max(0.0, chunk.time - e.time));
        output_.push_back({due, chunk.bytes, 0});
        last = due;
    }
}

double ReplayDevice::nextDue() const {
    return output_.empty() ? never : output_.front().due;
}

std::size_t ReplayDevice::takeDue(double now, std::uint8_t* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max && !output_.empty() && output_.front().due <= now) {
        Pending& p = output_.front();
        // A chunk larger than the room left stays at the front with `taken` moved on: 10 bytes
        // read with max 4 leave as 4, 4 and 2.
        const std::size_t k = std::min(max - n, p.bytes.size() - p.taken);
        std::copy_n(p.bytes.begin() + static_cast<long>(p.taken), k, out + n);
        p.taken += k;
        n += k;
        if (p.taken == p.bytes.size()) output_.pop_front();
    }
    return n;
}

} // namespace data
