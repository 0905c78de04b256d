// The sensor link: the one owner of the open port, its receive path and the exchange in
// flight. Every request of the tool goes through it.
//
// A request lives on the stack of the function that makes it (LinkRequest). Requests nest
// as callbacks do: one made while another still waits for its reply (a button pressed
// while a loop runs) goes out only once that reply is in or its time is up, and each
// reply lands in the request that asked for it. So a loop never loses its frame to a
// button, a button never takes a live frame for its reply, and a request that is not
// answered times out on its own.
//
// Plain C++ on the platform's port services; no panels, so the command-line program uses
// it as the desktop tool does. A link serves one port and keeps everything of it (request
// stack, pacing, lost-port state) to itself: a program may hold one per sensor.
//
// The one time-out rule of every exchange: a wait that began at `since` (the request's
// sending, or later where a loop waits on for a request it sent before) ends once the request
// is answered, once the port is lost, or at the first look at the clock past since + the
// request's time-out. A reply counts when it came in by that look: one taken in during the
// pass that crosses the deadline, or while a nested request waited, is an answer. The wait
// does not give the request up: a reply that comes later still reaches an owner that waits on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com232/frames.h"
#include "common/state.h"

// What ends a request's wait.
enum class ReplyKind {
    None,      // a write the sensor does not answer
    Frame,     // the next 36-byte frame, whatever it echoes
    EchoFrame, // the next frame that echoes the request's command; others are passed over
    Raw,       // a block of raw bytes, by count
};

enum class ReplyState { Idle, Waiting, Answered, TimedOut, Lost };

class SensorLink;

class LinkRequest {
  public:
    explicit LinkRequest(SensorLink& link, ReplyKind kind, int rawBytes = 0,
                         double timeout = TIMEOUT);
    ~LinkRequest();
    LinkRequest(const LinkRequest&) = delete;
    LinkRequest& operator=(const LinkRequest&) = delete;

    // Waits until no other request expects a reply, discards both queues (not for a
    // write without reply), writes the 36 bytes. The command is the request's word 1.
    // Returns the written count or a negative port code; on a lost port at once.
    int send(const std::uint8_t* request36);

    ReplyKind kind() const { return kind_; }
    int rawBytes() const { return rawBytes_; }
    ReplyState state() const { return state_; }
    bool waiting() const { return state_ == ReplyState::Waiting; }
    bool answered() const { return state_ == ReplyState::Answered; }
    // Answered no later than `deadline` (a reply taken in while a nested request waited
    // still counts as in time).
    bool answeredBy(double deadline) const { return answered() && answeredAt_ <= deadline; }
    double sentAt() const { return sentAt_; }
    double answeredAt() const { return answeredAt_; }
    double timeout() const { return timeout_; }
    SensorLink& link() const { return *link_; }

    const std::uint8_t* bytes() const { return bytes_.data(); }
    int count() const { return count_; }
    // A frame's word at byte offset `at`.
    std::uint16_t word(std::size_t at) const { return WordAt(bytes_.data(), at); }

    // True once, for the first call after the reply came in: the caller takes it.
    bool takeReply();
    // The owner gives up on the reply (a loop that ends with its request on the way): it
    // is nobody's when it comes.
    void cancel();

  private:
    friend class SensorLink;
    SensorLink* link_;
    ReplyKind kind_;
    int rawBytes_;
    double timeout_;
    std::uint16_t command_ = 0;
    std::uint64_t seq_ = 0;
    ReplyState state_ = ReplyState::Idle;
    bool taken_ = false;
    double sentAt_ = 0;
    double answeredAt_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, COM_BUF_LEN> bytes_{};
};

// Status text for a negative result of opening the port.
const char* OpenErrorText(int code);

class SensorLink {
  public:
    SensorLink();
    ~SensorLink();
    SensorLink(const SensorLink&) = delete;
    SensorLink& operator=(const SensorLink&) = delete;

    // Opens port n with the sensor's line settings and installs the receive path. Returns
    // 0 or the negative code of the opening.
    int open(int port, double timeout = TIMEOUT);
    int close();
    bool isOpen() const { return open_; }
    int port() const { return port_; }

    // The port went away while in use; cleared by the next open.
    bool lost() const { return lost_; }
    const std::string& lostText() const { return lostText_; }
    // Called once a loss has ended every wait, with the text that names the port.
    void setLostHandler(std::function<void(const std::string& text)> handler) {
        lostHandler_ = std::move(handler);
    }
    const std::function<void(const std::string& text)>& lostHandler() const { return lostHandler_; }

    // One request of `command` and its frame; waits as wait() does. True when answered in
    // time; the reply is then in the request.
    bool exchange(LinkRequest& request, std::uint16_t command, std::uint16_t argument,
                  const std::uint16_t* words15);
    // Waits, dispatching events, by the rule above counted from the request's sending. True
    // when answered.
    bool wait(LinkRequest& request);
    // The same for a wait that began at `since`.
    bool wait(LinkRequest& request, double since);
    // The rule above as a question, for a caller that runs its own wait: the wait that began
    // at `since` is over without a reply.
    bool expired(const LinkRequest& request, double since) const;
    // What is waiting on the port (a raw reply that did not come whole), read and taken off
    // the line: at most `room` bytes into `out`. Returns the count that was waiting; 0 on a
    // lost or closed port.
    int readWaiting(std::uint8_t* out, int room, int* read);
    // Discards both queues unless a request waits for its reply (it would be cut).
    void flush();

    // ---- requests of buttons while a loop holds the line --------------------------------
    // A measurement loop holds the line from its start to its end.
    class LoopScope {
      public:
        explicit LoopScope(SensorLink& link);
        ~LoopScope();
        LoopScope(const LoopScope&) = delete;
        LoopScope& operator=(const LoopScope&) = delete;

      private:
        SensorLink& link_;
    };
    // While a loop holds the line, `action` is queued and true returned: it runs at the
    // loop's next cycle boundary (or when the loop ends), when the loop has no request on
    // the way. Otherwise false: the caller goes on at once.
    bool queueWhileLoopRuns(std::function<void()> action);
    // Called by a loop between two cycles: runs what was queued, in order.
    void cycleBoundary();
    bool loopRunning() const { return loops_ > freeAt_; }

    // The request whose reply is due next, or null.
    LinkRequest* top() const { return stack_.empty() ? nullptr : stack_.back(); }

    // Forgets everything (tests; the port list has already been dropped).
    void reset();
    // How many requests went out and how many replies were taken in, since the link was made.
    std::uint64_t sentCount() const { return sentCount_; }
    std::uint64_t answeredCount() const { return answeredCount_; }

    // Receive path and loss report; public for the platform callbacks.
    void onReceive(int port);
    void onLost(int port, const std::string& device);

  private:
    friend class LinkRequest;
    void push(LinkRequest* r);
    void remove(LinkRequest* r);
    void settleOthers(LinkRequest* self);
    void watchForTail(LinkRequest* r);
    void drainTail();
    void trouble();
    void giveUp(LinkRequest* r);
    bool careful() const;
    void dropTail(std::uint64_t seq);
    void holdWatch(LinkRequest* r);
    void endHold(std::uint64_t seq);
    void watchAgain();
    void answer(LinkRequest* r);
    bool stale(const LinkRequest& r);
    void arm(const LinkRequest* r);
    void runQueued();
    void singleShot(double delay, std::function<void(SensorLink&)> action);

    bool open_ = false;
    int port_ = 0;
    bool lost_ = false;
    std::string lostText_;
    int armedCount_ = 0;
    int pacedReplies_ = 0; // replies in a row that took the line's time
    std::uint64_t sendSeq_ = 0;
    bool unwatched_ = false;         // the port is not watched until the reply can be in
    bool holdsFit_ = true;           // no reply has yet been found whole at the end of a hold
    double lastReadAt_ = -1.0e300;   // when bytes were last taken off the line
    double carefulUntil_ = -1.0e300; // requests wait for a quiet line until then
    std::vector<LinkRequest*> stack_;
    std::vector<std::function<void()>> queued_;
    int loops_ = 0;  // loops holding the line
    int freeAt_ = 0; // loop depth at which queued requests may go out now
    std::function<void(const std::string&)> lostHandler_;
    std::uint64_t sentCount_ = 0;
    std::uint64_t answeredCount_ = 0;
    // Timers of this link check it is still there before they touch it.
    std::shared_ptr<SensorLink*> self_;
};
