/*
 * Mirrors port traffic into one file through a single shared recorder. StartRecording writes the
 * header and installs onPort as the tap, which then appends one formatted line per event. Lines
 * gather in memory until the timer or the size limit flushes them. StopRecording or a failed flush
 * takes tap and timer away again.
 */
#include "data/recorder.h"

#include <cstdint>
#include <memory>

#include "data/logformat.h"
#include "data/recording.h"
#include "platform/com_tap.h"
#include "platform/linefile.h"
#include "platform/timers.h"
#include "platform/timing.h"

namespace data {

namespace {
// Whole lines reach the disk at least this often, so a killed tool loses at most this much.
constexpr double kFlushInterval = 0.25;
// Heavy traffic flushes at this size without waiting for the timer.
constexpr std::size_t kFlushBytes = 256 * 1024;

struct Recorder {
    platform::LineFile file;
    double start = 0;
    int flushTimer = 0;
    std::string path;
    std::function<void(const std::string&)> stopped;
};

Recorder& rec() {
    static Recorder r;
    return r;
}

// Detaches tap and timer but leaves the file alone; StopRecording closes it afterwards.
void endRecording() {
    platform::SetComTap({});
    StopTimer(rec().flushTimer);
    rec().flushTimer = 0;
}

// Runs from the timer and from onPort. The handler is called last, when no further event or tick
// can reach the recorder.
void flushOrStop() {
    Recorder& r = rec();
    std::string error;
    if (r.file.flush(&error)) return;
    endRecording();
    if (r.stopped) r.stopped(error);
}

void onPort(platform::ComTapEvent event, int port, const char* data, int count) {
    Recorder& r = rec();
    if (!r.file.isOpen()) return;
    const double t = Timer() - r.start;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    switch (event) {
    case platform::ComTapEvent::Opened:
        // For an open event the data is the device name, not traffic.
        r.file.append(FormatOpenLine(t, port, {data, static_cast<std::size_t>(count)}));
        break;
    case platform::ComTapEvent::Closed:
        r.file.append(FormatCloseLine(t, port));
        break;
    case platform::ComTapEvent::Written:
        r.file.append(FormatBytesLine('W', t, port, bytes, static_cast<std::size_t>(count)));
        break;
    case platform::ComTapEvent::Read:
        r.file.append(FormatBytesLine('R', t, port, bytes, static_cast<std::size_t>(count)));
        break;
    }
    if (r.file.pending() >= kFlushBytes) flushOrStop();
}
} // namespace

bool StartRecording(const std::string& path, std::string* error) {
    Recorder& r = rec();
    std::string ignored;
    // A running recording gives way to the new one, and its closing error is dropped.
    if (r.file.isOpen()) StopRecording(&ignored);
    if (!r.file.open(path, error)) return false;
    r.path = path;
    r.start = Timer();
    r.file.append(std::string(kRecordingMagic) + "\n");
    r.file.append(CommentLine("started", FormatUtc(UtcNowMs())));
    // Flushed before the tap is installed, so a disk that refuses the header is reported to the
    // caller and not to the stopped handler.
    if (!r.file.flush(error)) return false;
    platform::SetComTap(onPort);
    r.flushTimer = StartTimer(kFlushInterval, flushOrStop);
    return true;
}

bool StopRecording(std::string* error) {
    Recorder& r = rec();
    if (!r.file.isOpen()) return true;
    endRecording();
    return r.file.close(error);
}

bool RecordingActive() {
    return rec().file.isOpen();
}

const std::string& RecordingPath() {
    return rec().path;
}

void SetRecordingStoppedHandler(std::function<void(const std::string&)> handler) {
    rec().stopped = std::move(handler);
}

void ResetRecordingState() {
    std::string ignored;
    StopRecording(&ignored);
    rec().path.clear();
    rec().stopped = nullptr;
}

} // namespace data
