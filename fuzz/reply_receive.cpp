// The tool's receive path: reply bytes reach the input queue in chunks of any size (frames
// split at every position, runs of garbage, bytes that arrive while the callback runs), the
// notify logic decides when the receive callback runs, the callback reads a frame as the tool
// does and the codec unpacks it. Raw replies are read with the callback off, as the firmware
// text and the curve blocks are.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "com232/frames.h"
#include "com232/record.h"
#include "fuzz_check.h"
#include "platform/core_notify.h"

namespace {

constexpr int kPort = 1;
constexpr int kToolMask = LWRS_RECEIVE | LWRS_RXFLAG | LWRS_TXEMPTY;
constexpr int kToolEventChar = 0x55;

// What the callback does with the bytes waiting.
enum class Reader {
    Tool,      // reads one frame, unpacks a whole one, flushes the rest (as the tool does)
    OneFrame,  // reads one frame and leaves the rest
    AllFrames, // reads every whole frame waiting
    Nothing,   // reads nothing
    kMaxValue = Nothing,
};

struct Port {
    std::deque<std::uint8_t> input;
    std::vector<std::uint8_t> stream; // every byte that arrived, in order
    std::size_t taken = 0;            // stream offset of input.front()
    platform::core::ComNotify notify;
    int mask = 0;
    int notifyCount = 36;
    int eventChar = -1;
    bool sawEventChar = false; // since the callback was installed
    bool wroteSinceInstall = false;
    Reader reader = Reader::Tool;
    bool inCallback = false;
    bool arrivalsInCallback = false;
    std::vector<std::uint8_t> pendingInCallback;
    // A receive callback took nothing: the bytes then wait for news, by design. The receive
    // callback runs again as long as it takes bytes and enough are waiting.
    bool leftUnread = false;
    // Callbacks since bytes last arrived or left, a write, or an install (which looks at the
    // bytes already waiting once, by design).
    unsigned callsWithoutNews = 0;
};

Port* port = nullptr;

int waiting() {
    return static_cast<int>(port->input.size());
}

void arrive(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    port->input.insert(port->input.end(), bytes, bytes + count);
    port->stream.insert(port->stream.end(), bytes, bytes + count);
    if (port->eventChar >= 0 && std::find(bytes, bytes + count, port->eventChar) != bytes + count)
        port->sawEventChar = true;
    port->callsWithoutNews = 0;
    port->leftUnread = false;
    port->notify.arrived(port->notify.wantsBytes() ? bytes : nullptr, count);
}

// ComRd: up to `count` bytes of the queue, oldest first.
int read(std::uint8_t* out, int count) {
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), port->input.size());
    for (std::size_t i = 0; i < n; ++i) {
        FUZZ_CHECK(port->input.front() == port->stream[port->taken + i]);
        out[i] = port->input.front();
        port->input.pop_front();
    }
    port->taken += n;
    if (n > 0) {
        port->callsWithoutNews = 0;
        port->leftUnread = false;
        port->notify.consumed();
    }
    return static_cast<int>(n);
}

void flush() {
    if (port->input.empty()) return;
    port->taken += port->input.size();
    port->input.clear();
    port->callsWithoutNews = 0;
    port->leftUnread = false;
    port->notify.consumed();
}

// The codec's view of a reply frame, checked against the bytes themselves.
void unpack(const std::uint8_t* frame) {
    PPBlock before = pp;
    const int live = GetRxBuf();
    const bool echoLive = ((frame[2] << 8) | frame[3]) == CMD_GETRAW;
    FUZZ_CHECK(live == (echoLive ? 1 : 0));
    for (std::size_t k = 0; k < 16; ++k) {
        if (echoLive)
            FUZZ_CHECK(pp[k] == WordAt(frame, 4 + 2 * k));
        else if (k < FRAME_DATA_WORDS)
            FUZZ_CHECK(pp[k] == WordAt(frame, 6 + 2 * k));
        else
            FUZZ_CHECK(pp[k] == before[k]); // a parameter reply leaves word 15 alone
    }
}

void readOneFrame(bool decode) {
    const std::size_t at = port->taken;
    const int n = read(szReadBuf.data(), static_cast<int>(FRAME_LEN));
    FUZZ_CHECK(n >= 0 && n <= static_cast<int>(FRAME_LEN));
    // A delivered frame is exactly the next 36 bytes of the line.
    if (n == static_cast<int>(FRAME_LEN)) {
        FUZZ_CHECK(std::equal(szReadBuf.begin(), szReadBuf.begin() + n,
                              port->stream.begin() + static_cast<long>(at)));
        if (decode) unpack(szReadBuf.data());
    }
}

void callback(int portNumber, int events, void* data) {
    FUZZ_CHECK(portNumber == kPort);
    FUZZ_CHECK(data == port);
    FUZZ_CHECK(!port->inCallback); // never re-entered
    FUZZ_CHECK(events != 0 && (events & ~port->mask) == 0);
    if (events & LWRS_RECEIVE) FUZZ_CHECK(waiting() >= port->notifyCount);
    if (events & LWRS_RXFLAG) FUZZ_CHECK(port->sawEventChar);
    if (events & LWRS_TXEMPTY) FUZZ_CHECK(port->wroteSinceInstall);
    port->inCallback = true;
    ++port->callsWithoutNews;

    // An event pass inside the callback (a wait) must not run it again.
    FUZZ_CHECK(!port->notify.deliver(kPort, waiting));
    // Bytes the operating system hands over while the callback reads.
    if (port->arrivalsInCallback && !port->pendingInCallback.empty()) {
        const std::vector<std::uint8_t> late = std::move(port->pendingInCallback);
        port->pendingInCallback.clear();
        arrive(late.data(), late.size());
    }

    const std::size_t takenBefore = port->taken;
    if (events & LWRS_RECEIVE) {
        switch (port->reader) {
        case Reader::Tool:
            readOneFrame(true);
            flush();
            break;
        case Reader::OneFrame:
            readOneFrame(true);
            break;
        case Reader::AllFrames:
            while (waiting() >= static_cast<int>(FRAME_LEN)) readOneFrame(true);
            break;
        case Reader::Nothing:
            break;
        }
        if (port->taken == takenBefore) port->leftUnread = true;
    }
    port->inCallback = false;
}

void install(int mask, int notifyCount, int eventChar) {
    const int rc = port->notify.install(mask, notifyCount, eventChar, callback, port);
    if ((mask & LWRS_RECEIVE) && notifyCount < 1) {
        FUZZ_CHECK(rc == COM_ERR_PARAMETER);
        return;
    }
    FUZZ_CHECK(rc == 0);
    port->mask = mask;
    port->notifyCount = notifyCount;
    port->eventChar = (mask & LWRS_RXFLAG) ? (eventChar & 0xFF) : -1;
    port->sawEventChar = false;
    port->wroteSinceInstall = false;
    port->leftUnread = false;
    port->callsWithoutNews = 0;
    FUZZ_CHECK(port->notify.active() == (mask != 0));
}

void off() {
    port->notify.install(0, 36, kToolEventChar, nullptr, nullptr);
    port->mask = 0;
    port->eventChar = -1;
    FUZZ_CHECK(!port->notify.active());
}

// Event passes until nothing is due. A reader that takes what it is given leaves less than
// a frame behind; one that takes nothing is not run again without news.
void settle() {
    for (int pass = 0; pass < 4096; ++pass) {
        if (!port->notify.deliver(kPort, waiting)) break;
        FUZZ_CHECK(port->callsWithoutNews <= 3);
    }
    FUZZ_CHECK(!port->notify.deliver(kPort, waiting) || port->reader == Reader::Nothing);
    if ((port->mask & LWRS_RECEIVE) && !port->leftUnread) FUZZ_CHECK(waiting() < port->notifyCount);
}

// A reply frame as a sensor sends it: sync, the echo, then the data.
std::vector<std::uint8_t> replyFrame(FuzzedDataProvider& in) {
    std::vector<std::uint8_t> f(FRAME_LEN);
    PutWord(f.data(), 0, REPLY_SYNC);
    PutWord(f.data(), 2, in.ConsumeIntegralInRange<std::uint16_t>(0, 14));
    for (std::size_t i = 4; i < FRAME_LEN; ++i) f[i] = in.ConsumeIntegral<std::uint8_t>();
    return f;
}

// Request frames as the tool builds them carry what they were given.
void checkEncoders(FuzzedDataProvider& in) {
    std::array<std::uint16_t, FRAME_DATA_WORDS> words{};
    for (auto& w : words) w = in.ConsumeIntegral<std::uint16_t>();
    const auto command = in.ConsumeIntegral<std::uint16_t>();
    const auto argument = in.ConsumeIntegral<std::uint16_t>();
    FillTxBuf(command, argument, words.data());
    FUZZ_CHECK(WordAt(szWriteBuf.data(), 0) == REQUEST_SYNC);
    FUZZ_CHECK(WordAt(szWriteBuf.data(), 2) == command);
    FUZZ_CHECK(WordAt(szWriteBuf.data(), 4) == argument);
    for (std::size_t k = 0; k < FRAME_DATA_WORDS; ++k)
        FUZZ_CHECK(WordAt(szWriteBuf.data(), 6 + 2 * k) == words[k]);
    FrameBytes block{};
    block.fill(0xEE);
    EncodeBlockRequest(block.data(), argument, command, words[0]);
    FUZZ_CHECK(WordAt(block.data(), 0) == argument && WordAt(block.data(), 2) == CMD_DATA64);
    FUZZ_CHECK(WordAt(block.data(), 4) == command && WordAt(block.data(), 6) == words[0]);
    FUZZ_CHECK(std::all_of(block.begin() + 8, block.end(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Port p;
    port = &p;
    pp = {};
    szReadBuf = {};
    p.reader = in.ConsumeEnum<Reader>();
    p.arrivalsInCallback = in.ConsumeBool();
    install(kToolMask, 36, kToolEventChar);

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1: { // a run of bytes as they come: garbage, frames, pieces of frames
            const std::vector<std::uint8_t> bytes =
                in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 80));
            arrive(bytes.data(), bytes.size());
            break;
        }
        case 2: { // a whole reply frame split at any position, an event pass between
            const std::vector<std::uint8_t> f = replyFrame(in);
            const std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(0, FRAME_LEN);
            arrive(f.data(), cut);
            settle();
            arrive(f.data() + cut, FRAME_LEN - cut);
            break;
        }
        case 3:
            settle();
            break;
        case 4: { // bytes that arrive once the callback runs
            const std::vector<std::uint8_t> bytes =
                in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 40));
            p.pendingInCallback.insert(p.pendingInCallback.end(), bytes.begin(), bytes.end());
            break;
        }
        case 5: // a request goes out: both queues flushed, then the write
            flush();
            port->notify.wrote();
            p.callsWithoutNews = 0;
            if (p.mask & LWRS_TXEMPTY) p.wroteSinceInstall = true;
            break;
        case 6: { // a raw reply: the callback off, the bytes read by count, the callback on
            off();
            settle();
            const int expected = in.ConsumeIntegralInRange(1, 1100);
            const int toRead =
                std::min<int>(std::min(waiting(), expected), static_cast<int>(szReadBuf.size()));
            const int n = read(szReadBuf.data(), toRead);
            FUZZ_CHECK(n == toRead);
            install(kToolMask, 36, kToolEventChar);
            break;
        }
        case 7: { // another notification set-up, valid or not
            const int mask = in.ConsumeIntegral<std::uint16_t>() & kToolMask;
            install(mask, in.ConsumeIntegralInRange(-2, 100), in.ConsumeIntegral<std::uint8_t>());
            break;
        }
        case 8:
            p.reader = in.ConsumeEnum<Reader>();
            break;
        case 9:
            checkEncoders(in);
            break;
        }
    }
    settle();
    port = nullptr;
    return 0;
}
