/*
 * Plays a recording back as a device. Written bytes are cut into frames of fixed length, each
 * frame is matched to a recorded exchange, and that exchange's reply chunks are queued with due
 * times for takeDue to hand out. Matching tries the expected exchange, then identical requests,
 * then the most similar one, all relative to cursor_, the position in the recording. Both lookup
 * maps hold indices into recording_.exchanges, so that list must not change after construction.
 * The times passed as `now` are compared with the queued ones and must come from one clock.
 */
#include "data/replay.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/state.h"

namespace data {

namespace {
// Command word of a request frame (bytes 2-3), or a value no frame has.
std::uint32_t commandOf(const std::vector<std::uint8_t>& r) {
    // Two bytes reach 0xFFFF at most, so requests too short for a command share a group of their
    // own in byCommand_.
    if (r.size() < 4) return 0x10000;
    return static_cast<std::uint32_t>(r[2]) << 8 | r[3];
}
unsigned argumentOf(const std::vector<std::uint8_t>& r) {
    if (r.size() < 6) return 0;
    return static_cast<unsigned>(r[4]) << 8 | r[5];
}
std::string describe(const std::vector<std::uint8_t>& r) {
    if (r.size() < 6) return std::to_string(r.size()) + " bytes";
    return "command " + std::to_string(commandOf(r)) + " argument " + std::to_string(argumentOf(r));
}
std::string keyOf(const std::vector<std::uint8_t>& r) {
    return {reinterpret_cast<const char*>(r.data()), r.size()};
}
// Compares position by position up to the shorter length: {1,2,3} against {1,9,3,4} gives 2.
std::size_t sameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] == b[i];
    return n;
}
constexpr double kQuietSeconds = 5.0; // repeats of one note within this are counted, not said
} // namespace

ReplayDevice::ReplayDevice(Recording recording, Note note)
    : recording_(std::move(recording)), note_(std::move(note)) {
    // Indices go in rising order, so every list in both maps is sorted; the lower_bound searches
    // below depend on it.
    for (std::size_t i = 0; i < recording_.exchanges.size(); ++i) {
        const auto& req = recording_.exchanges[i].request;
        exact_[keyOf(req)].push_back(i);
        byCommand_[commandOf(req)].push_back(i);
    }
}

// Forgets a half-written request and undelivered replies, but not cursor_ or the counters: after a
// reopening the replay goes on where it was.
void ReplayDevice::close() {
    partial_.clear();
    output_.clear();
}

void ReplayDevice::hostWrite(const std::uint8_t* data, std::size_t count, double now) {
    partial_.insert(partial_.end(), data, data + count);
    // Framing goes by count alone, whatever the size of the writes: 80 bytes in one write make two
    // requests and leave 8 waiting in partial_.
    while (partial_.size() >= kFrameLength) {
        const std::vector<std::uint8_t> request(partial_.begin(), partial_.begin() + kFrameLength);
        partial_.erase(partial_.begin(), partial_.begin() + kFrameLength);
        answer(request, now);
    }
}

// Repeats are told by key, not by text. A suppressed note does not move lastNoteTime_, so a steady
// repeat is heard again: with one key at 0, 1, 4 and 5 s, the notes at 0 and 5 are said, the
// latter with "2 more".
void ReplayDevice::say(const std::string& key, const std::string& text, double now) {
    if (!note_) return;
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

std::size_t ReplayDevice::closest(const std::vector<std::uint8_t>& request) const {
    const auto& all = recording_.exchanges;
    auto sameCommand = byCommand_.find(commandOf(request));
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    std::size_t best = none, bestScore = 0, bestDistance = none;
    auto consider = [&](std::size_t i) {
        if (cutOff(i)) return; // its reply is not known
        const std::size_t score = sameBytes(request, all[i].request);
        // Ahead of the expected exchange counts as nearer than behind it.
        const std::size_t distance = i >= cursor_ ? 2 * (i - cursor_) : 2 * (cursor_ - i) - 1;
        // The count of equal bytes decides; distance only breaks ties. The test for none lets the
        // first candidate in even with a score of 0.
        if (best == none || score > bestScore || (score == bestScore && distance < bestDistance)) {
            best = i;
            bestScore = score;
            bestDistance = distance;
        }
    };
    if (sameCommand != byCommand_.end()) {
        const auto& list = sameCommand->second;
        const auto at = std::lower_bound(list.begin(), list.end(), cursor_) - list.begin();
        // The span counts entries of this command's list here, not exchanges: with 10000 entries
        // and `at` 5000, entries 904 to 9095 are compared. If all of those are cut off the result
        // is none; other commands are not tried.
        const std::size_t from = static_cast<std::size_t>(at) > kSearchSpan ? at - kSearchSpan : 0;
        const std::size_t to = std::min(list.size(), static_cast<std::size_t>(at) + kSearchSpan);
        for (std::size_t k = from; k < to; ++k) consider(list[k]);
    } else {
        const std::size_t from = cursor_ > kSearchSpan ? cursor_ - kSearchSpan : 0;
        const std::size_t to = std::min(all.size(), cursor_ + kSearchSpan);
        for (std::size_t i = from; i < to; ++i) consider(i);
        // Reached when the span around cursor_ held no known reply; the end of the recording is
        // tried instead.
        if (best == none)
            for (std::size_t i = all.size() > kSearchSpan ? all.size() - kSearchSpan : 0;
                 i < all.size(); ++i)
                consider(i);
    }
    return best;
}

bool ReplayDevice::cutOff(std::size_t exchange) const {
    const Exchange& e = recording_.exchanges[exchange];
    // A `next` of -1 fails the comparison, so a silent request at the end of the recording counts
    // as cut off. One reply chunk is enough to make the reply known.
    return e.reply.empty() && !(e.next >= e.time + TIMEOUT);
}

// The exchange whose reply answers for `chosen`: itself, or when it was cut off the nearest
// one with the same request bytes whose reply is known, else the closest of its command.
std::size_t ReplayDevice::standIn(std::size_t chosen,
                                  const std::vector<std::uint8_t>& request) const {
    if (!cutOff(chosen)) return chosen;
    const auto exact = exact_.find(keyOf(request));
    if (exact != exact_.end()) {
        const auto& list = exact->second;
        const auto at = std::lower_bound(list.begin(), list.end(), chosen) - list.begin();
        // Outward from the chosen one, the one before it first.
        for (std::ptrdiff_t d = 1; d <= static_cast<std::ptrdiff_t>(list.size()); ++d) {
            // With list {3, 8, 20} and chosen 8, `at` is 1: d = 1 tries 3, then 8 itself, which is
            // passed over; d = 2 falls off the front and tries 20.
            for (const std::ptrdiff_t k : {at - d, at + d - 1}) {
                if (k < 0 || k >= static_cast<std::ptrdiff_t>(list.size())) continue;
                const std::size_t i = list[static_cast<std::size_t>(k)];
                if (i != chosen && !cutOff(i)) return i;
            }
            if (at - d < 0 && at + d - 1 >= static_cast<std::ptrdiff_t>(list.size())) break;
        }
    }
    const std::size_t near = closest(request);
    // With nothing found the cut-off exchange itself is returned; its reply is empty, so nothing
    // gets queued.
    return near == std::numeric_limits<std::size_t>::max() ? chosen : near;
}

// A new request ends the one before: what was recorded after the tool's whole wait for
// that one's reply, and is not due yet (a stray byte long after it), is not held in front of
// the new reply. The tool discards what waits on the line before a request anyway.
void ReplayDevice::dropNotDue(const std::vector<std::uint8_t>& request, double now) {
    std::size_t bytes = 0;
    for (auto it = output_.begin(); it != output_.end();) {
        // Chunks that are due already, or belong to the reply proper, stay queued even though a
        // new request has come.
        if (it->late && it->due > now) {
            bytes += it->bytes.size() - it->taken;
            it = output_.erase(it);
        } else {
            ++it;
        }
    }
    if (bytes == 0) return;
    dropped_ += bytes;
    say("drop",
        "dropped " + std::to_string(bytes) + " recorded bytes not yet due after " +
            describe(lastRequest_) + ": the next request (" + describe(request) + ") came first",
        now);
}

void ReplayDevice::answer(const std::vector<std::uint8_t>& request, double now) {
    const auto& all = recording_.exchanges;
    if (all.empty()) return;
    // Has to run before lastRequest_ is overwritten, since its note names the request before this
    // one.
    dropNotDue(request, now);
    lastRequest_ = request;
    std::size_t chosen = std::numeric_limits<std::size_t>::max();
    const auto exact = exact_.find(keyOf(request));
    if (cursor_ < all.size() && all[cursor_].request == request) {
        chosen = cursor_;
    } else if (exact != exact_.end()) {
        const auto& list = exact->second;
        const auto ahead = std::lower_bound(list.begin(), list.end(), cursor_);
        // The expected exchange was ruled out above, so at least one is skipped: cursor_ 5 and
        // list {2, 9} choose 9 and skip 4.
        if (ahead != list.end()) {
            chosen = *ahead;
            ++skipped_;
            say("skip",
                "skipped " + std::to_string(chosen - cursor_) +
                    " recorded exchanges to the next request like this one (" + describe(request) +
                    ", recording line " + std::to_string(all[chosen].line) + ")",
                now);
        } else if (cursor_ >= all.size()) {
            // The last one whose reply is known, not the request the recording ended on.
            chosen = list.back();
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (!cutOff(*it)) {
                    chosen = *it;
                    break;
                }
            if (!saidEnd_) {
                saidEnd_ = true;
                say("end",
                    "past the end of the recording: answering with the replies recorded "
                    "for the same requests",
                    now);
            }
        } else {
            // The same request exists only behind cursor_. Its latest occurrence is used, and the
            // position stays put.
            chosen = list.back();
            ++skipped_;
            say("again " + describe(request),
                "answering " + describe(request) + " again with its reply from recording line " +
                    std::to_string(all[chosen].line),
                now);
        }
    } else {
        chosen = closest(request);
        if (chosen == std::numeric_limits<std::size_t>::max()) {
            // Nothing like it has a known reply: the sensor stays silent.
            ++mismatched_;
            say("silent " + describe(request),
                "no recorded request like " + describe(request) + " was answered", now);
            return;
        }
        ++mismatched_;
        say("closest " + describe(request),
            "no recorded request like " + describe(request) +
                "; answering with the reply recorded for " + describe(all[chosen].request) +
                " (recording line " + std::to_string(all[chosen].line) + ")",
            now);
    }

    if (chosen >= cursor_) cursor_ = chosen + 1;
    const std::size_t source = standIn(chosen, request);
    if (source != chosen)
        say("cut " + describe(request),
            "recording line " + std::to_string(all[chosen].line) +
                " was cut off before its reply; answering with the reply of line " +
                std::to_string(all[source].line),
            now);
    const Exchange& e = all[source];
    // Due times never fall along the queue, which nextDue and takeDue need because they look only
    // at the front. A chunk recorded 0.03 s after its request is due at now + 0.03, or later if
    // older output is still waiting.
    double last = output_.empty() ? now : output_.back().due;
    for (const ReplyChunk& chunk : e.reply) {
        const double delay = std::max(0.0, chunk.time - e.time);
        const double due = std::max(last, now + delay);
        output_.push_back({due, chunk.bytes, 0, delay >= TIMEOUT});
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
        // A chunk larger than the room left stays in front with `taken` advanced: 10 bytes read
        // with max 4 leave as 4, 4 and 2.
        const std::size_t k = std::min(max - n, p.bytes.size() - p.taken);
        std::copy_n(p.bytes.begin() + static_cast<long>(p.taken), k, out + n);
        p.taken += k;
        n += k;
        if (p.taken == p.bytes.size()) output_.pop_front();
    }
    return n;
}

} // namespace data
