#include "com232/link.h"

#include <algorithm>

#include <cstring>

#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"

namespace {
constexpr int kFrameEvents = eventMask;
constexpr int kSyncCharacter = korvant::sync;
// Past a deadline by this much, so that a wait on the virtual clock lands beyond it.
constexpr double kSlack = 0.0005;
// A line quiet for three byte times at 19200 baud carries no more of the last reply.
constexpr double kQuiet = 3 * 10.0 / 19200.0;
// A sensor that goes on talking longer than this does not hold back the next request.
constexpr double kLongestTail = 0.1;

// Only the receive-count event carries a reply; the others are registered but ignored.
void receiveCallback(int port, int mask, void* /*data*/) {
    if (mask & LWRS_RECEIVE) Link().onReceive(port);
}
} // namespace

SensorLink& Link() {
    static SensorLink link;
    return link;
}

// ---- requests ---------------------------------------------------------------------------------

LinkRequest::LinkRequest(ReplyKind kind, int rawBytes, double timeout)
    : kind_(kind), rawBytes_(std::clamp(rawBytes, 0, static_cast<int>(COM_BUF_LEN))),
      timeout_(timeout) {}

LinkRequest::~LinkRequest() {
    Link().remove(this);
}

bool LinkRequest::takeReply() {
    if (!answered() || taken_) return false;
    taken_ = true;
    return true;
}

void LinkRequest::cancel() {
    Link().remove(this);
}

int LinkRequest::send(const std::uint8_t* request36) {
    SensorLink& link = Link();
    link.remove(this);
    link.settleOthers(this);
    if (kind_ != ReplyKind::None) {
        link.drainTail();
        link.settleOthers(this); // a request made meanwhile
    }
    command_ = WordAt(request36, 2);
    taken_ = false;
    count_ = 0;
    answeredAt_ = 0;
    sentAt_ = Timer();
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
    return ComWrt(link.port_, reinterpret_cast<const char*>(request36), FRAME_LEN);
}

// ---- the link ---------------------------------------------------------------------------------

int SensorLink::open(int port, double timeout) {
    if (open_) close();
    for (LinkRequest* r : stack_)
        if (r->waiting()) r->state_ = ReplyState::TimedOut;
    stack_.clear();
    lost_ = false;
    lostText_.clear();
    lastReadAt_ = -1.0e300;
    port_ = port;
    const int rc = OpenComConfig(port, "", 19200, COM_PARITY_NONE, 8, 1, 4096, 4096);
    if (rc < 0) return rc;
    open_ = true;
    platform::SetComLostHandler([this](int p, const std::string& device) { onLost(p, device); });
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
    lastReadAt_ = -1.0e300;
    lostHandler_ = nullptr;
}

SensorLink::LoopScope::LoopScope() {
    ++Link().loops_;
}

SensorLink::LoopScope::~LoopScope() {
    SensorLink& link = Link();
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
    // A caller that times its next request from here (the run loop) times it after the wait.
    drainTail();
    if (waiting()) return; // one was sent meanwhile
    FlushInQ(port_);
    FlushOutQ(port_);
}

void SensorLink::exchange(LinkRequest& request, std::uint16_t command, std::uint16_t argument,
                          const std::uint16_t* words15) {
    std::array<std::uint8_t, FRAME_LEN> frame{};
    EncodeRequest(frame.data(), command, argument, words15);
    request.send(frame.data());
    wait(request);
}

void SensorLink::wait(LinkRequest& request) {
    const double deadline = request.sentAt() + request.timeout_;
    while (request.waiting()) {
        if (Timer() > deadline) {
            request.state_ = ReplyState::TimedOut;
            break;
        }
        ProcessSystemEventsUntil(deadline + kSlack);
    }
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
        r->state_ = ReplyState::TimedOut;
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
            r->state_ = ReplyState::TimedOut;
            return;
        }
        ProcessSystemEventsUntil(deadline + kSlack);
    }
}

// Bytes of a reply longer than expected (extra bytes, or the reply behind garbage) follow
// the bytes that were read. A request sent at once would find them leading its own reply,
// which then is shifted, and so is every reply after it in a loop. So right after bytes were
// taken, the line must be quiet for a moment before a request that awaits a reply goes out.
void SensorLink::drainTail() {
    const double giveUp = Timer() + kLongestTail;
    double quietAt = lastReadAt_ + kQuiet;
    while (open_ && !lost_ && Timer() < quietAt && Timer() < giveUp) {
        ProcessSystemEventsUntil(std::min(quietAt, giveUp));
        if (!open_ || lost_) return;
        if (GetInQLen(port_) > 0) {
            FlushInQ(port_);
            quietAt = Timer() + kQuiet;
        }
    }
}

// The notify count follows the reply the top request expects; frames when none waits, so
// that stray frames are taken off the line.
void SensorLink::arm(const LinkRequest* r) {
    const int count = r != nullptr && r->kind_ == ReplyKind::Raw && r->rawBytes_ > 0
                          ? r->rawBytes_
                          : static_cast<int>(FRAME_LEN);
    if (!open_ || count == armedCount_) return;
    const int events = count == static_cast<int>(FRAME_LEN) ? kFrameEvents : LWRS_RECEIVE;
    InstallComCallback(port_, events, count, kSyncCharacter, receiveCallback, nullptr);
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
        r->count_ = std::max(got, 0);
        r->answeredAt_ = Timer();
        r->state_ = ReplyState::Answered;
        return;
    }
    std::array<std::uint8_t, FRAME_LEN> frame{};
    const int got = ComRd(port, reinterpret_cast<char*>(frame.data()), FRAME_LEN);
    lastReadAt_ = Timer();
    // Every notification yields one frame; what follows it is dropped.
    if (open_) FlushInQ(port);
    // Only a whole frame counts: a port that died under the read leaves stale bytes.
    const bool whole = got == static_cast<int>(FRAME_LEN);
    const bool mine = waiting && whole &&
                      (r->kind_ != ReplyKind::EchoFrame || WordAt(frame.data(), 2) == r->command_);
    if (!mine) return; // nobody waits for it, or it echoes another request
    std::memcpy(r->bytes_.data(), frame.data(), FRAME_LEN);
    r->count_ = FRAME_LEN;
    r->answeredAt_ = Timer();
    r->state_ = ReplyState::Answered;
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
