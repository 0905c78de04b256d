#include "com232/link.h"

#include <algorithm>

#include <cstring>

#include "platform/com.h"
#include "platform/events.h"
#include "platform/runtime.h"
#include "platform/timers.h"
#include "platform/timing.h"

namespace {
constexpr int kSyncCharacter = korvant::sync;
// Past a deadline by this much, so that a wait on the virtual clock lands beyond it.
constexpr double kSlack = 0.0005;
constexpr double kByteTime = 10.0 / 19200.0;
// The sensor answers once it has taken in the whole request: on a line that carries bytes at
// 19200 baud nothing of the reply arrives before the request's 36 bytes have crossed it.
constexpr double kRequestOnTheWire = FRAME_LEN * kByteTime;
// A reply that came sooner than that after its request was not carried at 19200 baud (a
// pseudo-terminal whose peer answers at once). Replies in a row that all took their time show
// a line that does: a line that does not may be slow now and then on a busy machine, but not
// eight times running.
constexpr double kPacedReply = kRequestOnTheWire;
constexpr int kPacedAfter = 8;
// Complete this soon after its request, a reply on such a line was on its way before it.
constexpr double kStaleBefore = kRequestOnTheWire / 2;
// What arrives this soon after a request is the rest of the last reply ...
constexpr double kTailCheck = 0.012;
// ... and a check that runs later than this can no longer tell it from the reply.
constexpr double kTailCheckLatest = kRequestOnTheWire - 0.001;
// On such a line a reply of n bytes is not in before the request and n bytes have crossed
// it; the port is left unwatched until four byte times before that (a timer may fire up to a
// millisecond late).
constexpr int kHoldShortBy = 4;
// A line quiet for three byte times carries no more of the last reply.
constexpr double kQuiet = 3 * kByteTime;
// A sensor that goes on talking longer than this does not hold back the next request.
constexpr double kLongestTail = 0.1;
// After trouble on the line (a time-out, a reply given up, extra bytes) a reply may still
// be on its way for this long: until then each request waits for a quiet line.
constexpr double kCareful = 2 * TIMEOUT;

// The bytes that end the wait of `r`: a raw block by its count, else (and when none waits) a
// frame.
int replyBytes(const LinkRequest* r) {
    return r != nullptr && r->kind() == ReplyKind::Raw && r->rawBytes() > 0
               ? r->rawBytes()
               : static_cast<int>(FRAME_LEN);
}

void receiveCallback(int port, int mask, void* data) {
    if (mask & LWRS_RECEIVE) static_cast<SensorLink*>(data)->onReceive(port);
}
} // namespace

// ---- requests ---------------------------------------------------------------------------------

LinkRequest::LinkRequest(SensorLink& link, ReplyKind kind, int rawBytes, double timeout)
    : link_(&link), kind_(kind), rawBytes_(std::clamp(rawBytes, 0, static_cast<int>(COM_BUF_LEN))),
      timeout_(timeout) {}

LinkRequest::~LinkRequest() {
    link_->remove(this);
}

bool LinkRequest::takeReply() {
    if (!answered() || taken_) return false;
    taken_ = true;
    return true;
}

void LinkRequest::cancel() {
    link_->remove(this);
}

int LinkRequest::send(const std::uint8_t* request36) {
    SensorLink& link = *link_;
    link.remove(this);
    link.settleOthers(this);
    link.watchAgain();
    if (kind_ != ReplyKind::None && link.careful()) {
        link.drainTail();
        link.settleOthers(this); // a request made meanwhile
    }
    command_ = WordAt(request36, 2);
    taken_ = false;
    count_ = 0;
    answeredAt_ = 0;
    sentAt_ = Timer();
    ++link.sentCount_;
    if (link.lost_) {
        state_ = kind_ == ReplyKind::None ? ReplyState::Idle : ReplyState::Lost;
        return COM_ERR_NOT_OPEN;
    }
    if (kind_ != ReplyKind::None) {
        state_ = ReplyState::Waiting;
        link.push(this);
        FlushOutQ(link.port_);
        FlushInQ(link.port_);
    } else {
        state_ = ReplyState::Idle;
    }
    const int written = ComWrt(link.port_, reinterpret_cast<const char*>(request36), FRAME_LEN);
    if (waiting()) link.watchForTail(this);
    return written;
}

const char* OpenErrorText(int code) {
    switch (code) {
    case -1:
        return "Unknown system error";
    case -2:
        return "Invalid port number";
    case -3:
        return "Port is not open";
    case -4:
        return "Unknown I/0 error";
    case -6:
        return "No serial port found";
    case -7:
        return "Cannot open port";
    case -13:
        return "Invalid parameter";
    case -99:
        return "Timeout";
    default:
        return "RS-232 error!";
    }
}

// ---- the link ---------------------------------------------------------------------------------

SensorLink::SensorLink() : self_(std::make_shared<SensorLink*>(this)) {}

SensorLink::~SensorLink() {
    *self_ = nullptr;
    if (open_) close();
}

// A timer of the link that does nothing once the link is gone.
void SensorLink::singleShot(double delay, std::function<void(SensorLink&)> action) {
    StartSingleShot(delay, [self = std::weak_ptr<SensorLink*>(self_), action = std::move(action)] {
        if (const auto link = self.lock(); link && *link != nullptr) action(**link);
    });
}

int SensorLink::open(int port, double timeout) {
    if (open_) close();
    for (LinkRequest* r : stack_)
        if (r->waiting()) r->state_ = ReplyState::TimedOut;
    stack_.clear();
    lost_ = false;
    lostText_.clear();
    pacedReplies_ = 0;
    unwatched_ = false; // every open watches the port
    holdsFit_ = true;
    lastReadAt_ = -1.0e300;
    carefulUntil_ = -1.0e300;
    port_ = port;
    const int rc = OpenComConfig(port, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096);
    if (rc < 0) return rc;
    open_ = true;
    platform::SetComPortLostHandler(
        port, [self = std::weak_ptr<SensorLink*>(self_)](int p, const std::string& device) {
            if (const auto link = self.lock(); link && *link != nullptr) (*link)->onLost(p, device);
        });
    SetComTime(port, timeout);
    FlushInQ(port);
    FlushOutQ(port);
    SetCTSMode(port, 0);
    armedCount_ = 0;
    arm(nullptr);
    return 0;
}

int SensorLink::close() {
    for (LinkRequest* r : stack_)
        if (r->waiting()) r->state_ = ReplyState::TimedOut;
    stack_.clear();
    open_ = false;
    armedCount_ = 0;
    unwatched_ = false;
    platform::SetComPortLostHandler(port_, nullptr);
    return CloseCom(port_);
}

void SensorLink::reset() {
    stack_.clear();
    queued_.clear();
    loops_ = freeAt_ = 0;
    open_ = false;
    port_ = 0;
    lost_ = false;
    lostText_.clear();
    armedCount_ = 0;
    pacedReplies_ = 0;
    unwatched_ = false;
    holdsFit_ = true;
    lastReadAt_ = -1.0e300;
    carefulUntil_ = -1.0e300;
    lostHandler_ = nullptr;
}

SensorLink::LoopScope::LoopScope(SensorLink& link) : link_(link) {
    ++link_.loops_;
}

SensorLink::LoopScope::~LoopScope() {
    SensorLink& link = link_;
    --link.loops_;
    // What the loop did not get to goes out now, unless a loop below still holds the line.
    if (!link.loopRunning()) link.runQueued();
}

bool SensorLink::queueWhileLoopRuns(std::function<void()> action) {
    if (!loopRunning()) return false;
    queued_.push_back(std::move(action));
    return true;
}

void SensorLink::cycleBoundary() {
    if (queued_.empty()) return;
    const int saved = freeAt_;
    freeAt_ = loops_;
    runQueued();
    freeAt_ = saved;
}

void SensorLink::runQueued() {
    while (!queued_.empty()) {
        std::function<void()> action = std::move(queued_.front());
        queued_.erase(queued_.begin());
        action();
    }
}

void SensorLink::flush() {
    const auto waiting = [this] { return top() != nullptr && top()->waiting(); };
    if (waiting()) return;
    if (careful()) {
        // A caller that times its next request from here (the run loop) times it after this.
        drainTail();
        if (waiting()) return; // one was sent meanwhile
    }
    FlushInQ(port_);
    FlushOutQ(port_);
}

bool SensorLink::exchange(LinkRequest& request, std::uint16_t command, std::uint16_t argument,
                          const std::uint16_t* words15) {
    std::array<std::uint8_t, FRAME_LEN> frame{};
    EncodeRequest(frame.data(), command, argument, words15);
    request.send(frame.data());
    return wait(request);
}

bool SensorLink::wait(LinkRequest& request) {
    return wait(request, request.sentAt());
}

bool SensorLink::wait(LinkRequest& request, double since) {
    const double deadline = since + request.timeout_;
    while (request.waiting() && !lost_ && Timer() <= deadline)
        ProcessSystemEventsUntil(deadline + kSlack);
    return request.answered();
}

bool SensorLink::expired(const LinkRequest& request, double since) const {
    if (lost_) return true;
    return !request.answered() && Timer() > since + request.timeout_;
}

int SensorLink::readWaiting(std::uint8_t* out, int room, int* read) {
    *read = 0;
    if (!open_ || lost_) return 0;
    const int waiting = std::max(0, GetInQLen(port_));
    const int toRead = std::min(waiting, room);
    if (toRead > 0) *read = std::max(0, ComRd(port_, reinterpret_cast<char*>(out), toRead));
    lastReadAt_ = Timer();
    return waiting;
}

void SensorLink::push(LinkRequest* r) {
    stack_.push_back(r);
    arm(r);
}

void SensorLink::remove(LinkRequest* r) {
    const auto it = std::find(stack_.begin(), stack_.end(), r);
    if (it == stack_.end()) return;
    if (r->waiting()) {
        // Given up by its owner: a reply that still comes is nobody's.
        giveUp(r);
    }
    stack_.erase(it);
    arm(top());
}

// A request that still waits below this one keeps the line until its reply is in or its
// time is up; flushing earlier would cut that reply in half.
void SensorLink::settleOthers(LinkRequest* self) {
    for (;;) {
        LinkRequest* r = top();
        if (r == nullptr || r == self || !r->waiting() || lost_) return;
        const double deadline = r->sentAt_ + r->timeout_;
        if (Timer() > deadline) {
            giveUp(r);
            return;
        }
        ProcessSystemEventsUntil(deadline + kSlack);
    }
}

// Bytes of a reply longer than expected (extra bytes, or the rest of a reply behind garbage)
// follow the bytes that were read, and the next request, sent at once, would find them
// leading its own reply: that one would be shifted, and so every reply after it in a loop.
// On a line that carries bytes at its baud rate they have all come in well before the
// sensor can begin its answer, so what arrived by then goes. Waiting for a quiet line
// before the request instead would cost every exchange the wait. A peer that answers at
// once (a pseudo-terminal) has its whole reply in by then, which is left alone.
void SensorLink::watchForTail(LinkRequest* r) {
    const std::uint64_t seq = ++sendSeq_;
    r->seq_ = seq;
    // A check for a request that is no longer the one waiting does nothing.
    singleShot(kTailCheck, [seq](SensorLink& link) { link.dropTail(seq); });
}

void SensorLink::dropTail(std::uint64_t seq) {
    LinkRequest* r = top();
    if (r == nullptr || r->seq_ != seq || !r->waiting() || !open_ || lost_) return;
    if (Timer() > r->sentAt_ + kTailCheckLatest) return;
    const int queued = GetInQLen(port_);
    if (queued < 0 || queued >= replyBytes(r)) return;
    if (queued == 0) {
        holdWatch(r);
        return;
    }
    FlushInQ(port_);
    trouble();
    // A long tail may still be coming: look again while it cannot be the reply yet.
    if (Timer() + kQuiet <= r->sentAt_ + kTailCheckLatest)
        singleShot(kQuiet, [seq](SensorLink& link) { link.dropTail(seq); });
}

// A paced sensor's reply comes byte by byte, and the system wakes the program for each of
// them even when it waits for the whole reply. On a line that has shown its pace, the port
// is not watched until the reply can almost be in; bytes wait in the system meanwhile. A
// line found faster than that (a whole reply already there when the hold ends) is watched
// throughout from then on, until it is opened again.
void SensorLink::holdWatch(LinkRequest* r) {
    if (pacedReplies_ < kPacedAfter || !holdsFit_ || unwatched_) return;
    const int bytes = static_cast<int>(FRAME_LEN) + replyBytes(r) - kHoldShortBy;
    const double until = r->sentAt_ + bytes * kByteTime;
    if (until <= Timer()) return;
    if (SetComWatch(port_, 0) < 0) return;
    unwatched_ = true;
    const std::uint64_t seq = r->seq_;
    singleShot(until - Timer(), [seq](SensorLink& link) { link.endHold(seq); });
}

void SensorLink::endHold(std::uint64_t seq) {
    LinkRequest* r = top();
    if (!unwatched_ || r == nullptr || r->seq_ != seq) return; // ended already
    if (r->waiting() && open_ && GetInQLen(port_) >= replyBytes(r)) holdsFit_ = false;
    watchAgain();
}

void SensorLink::watchAgain() {
    if (!unwatched_) return;
    unwatched_ = false;
    if (open_ && !lost_) SetComWatch(port_, 1);
}

// Bytes of a reply longer than expected, or a reply still coming after its request was given
// up, would lead the next reply; after trouble a request goes out once the line has been
// quiet for a moment.
void SensorLink::drainTail() {
    const double giveUp = Timer() + kLongestTail;
    double quietAt = lastReadAt_ + kQuiet;
    if (GetInQLen(port_) > 0) quietAt = Timer() + kQuiet;
    while (open_ && !lost_ && Timer() < quietAt && Timer() < giveUp) {
        ProcessSystemEventsUntil(std::min(quietAt, giveUp));
        if (!open_ || lost_) return;
        if (GetInQLen(port_) > 0) {
            FlushInQ(port_);
            quietAt = Timer() + kQuiet;
        }
    }
}

// A reply still on its way for a request nobody waits for any more: the port is watched
// again, so that it is taken off the line.
void SensorLink::giveUp(LinkRequest* r) {
    r->state_ = ReplyState::TimedOut;
    trouble();
    watchAgain();
}

bool SensorLink::careful() const {
    return Timer() < carefulUntil_;
}

void SensorLink::trouble() {
    carefulUntil_ = Timer() + kCareful;
}

// The notify count follows the reply the top request expects; frames when none waits, so
// that stray frames are taken off the line.
void SensorLink::arm(const LinkRequest* r) {
    const int count = replyBytes(r);
    if (!open_ || count == armedCount_) return;
    // Only the receive count: an event-character event (the sync byte) would be due with
    // almost every byte of a reply, and the port could not wait for the whole reply.
    InstallComCallback(port_, LWRS_RECEIVE, count, kSyncCharacter, receiveCallback, this);
    armedCount_ = count;
}

void SensorLink::onReceive(int port) {
    if (!open_ || port != port_) return;
    LinkRequest* r = top();
    const bool waiting = r != nullptr && r->waiting();
    if (waiting && r->kind_ == ReplyKind::Raw) {
        const int available = GetInQLen(port);
        if (available < r->rawBytes_) return;
        const int want = std::min(available, static_cast<int>(COM_BUF_LEN));
        const int got = ComRd(port, reinterpret_cast<char*>(r->bytes_.data()), want);
        lastReadAt_ = Timer();
        if (available > r->rawBytes_) trouble();
        if (stale(*r)) return;
        r->count_ = std::max(got, 0);
        answer(r);
        return;
    }
    std::array<std::uint8_t, FRAME_LEN> frame{};
    const int got = ComRd(port, reinterpret_cast<char*>(frame.data()), FRAME_LEN);
    lastReadAt_ = Timer();
    // Every notification yields one frame; what follows it is dropped.
    if (open_ && GetInQLen(port) > 0) {
        FlushInQ(port);
        trouble();
    }
    // Only a whole frame counts: a port that died under the read leaves stale bytes.
    const bool whole = got == static_cast<int>(FRAME_LEN);
    const bool mine = waiting && whole &&
                      (r->kind_ != ReplyKind::EchoFrame || WordAt(frame.data(), 2) == r->command_);
    if (!mine) {
        // Nobody waits for it, or it echoes another request: replies are out of step.
        trouble();
        return;
    }
    if (stale(*r)) return;
    std::memcpy(r->bytes_.data(), frame.data(), FRAME_LEN);
    r->count_ = FRAME_LEN;
    answer(r);
}

// On a line that carries bytes at its baud rate, a reply complete before the request itself
// could have crossed the line was under way before it: the reply of an earlier request,
// come in between the flush and the notification. It is dropped and the wait goes on; a
// line that no longer paces its bytes is believed from its next reply on.
bool SensorLink::stale(const LinkRequest& r) {
    if (pacedReplies_ < kPacedAfter || Timer() - r.sentAt_ >= kStaleBefore) return false;
    pacedReplies_ = 0;
    trouble();
    return true;
}

void SensorLink::answer(LinkRequest* r) {
    ++answeredCount_;
    r->answeredAt_ = Timer();
    r->state_ = ReplyState::Answered;
    if (r->answeredAt_ - r->sentAt_ >= kPacedReply)
        pacedReplies_ = std::min(pacedReplies_ + 1, kPacedAfter);
    else
        pacedReplies_ = 0;
}

void SensorLink::onLost(int port, const std::string& device) {
    if (!open_ || port != port_) return;
    open_ = false;
    lost_ = true;
    lostText_ = "Port " + platform::ComPortName(device) + " lost - choose a port to reconnect";
    for (LinkRequest* r : stack_)
        if (r->waiting()) r->state_ = ReplyState::Lost;
    if (lostHandler_) lostHandler_(lostText_);
}
