// Recording of the serial line to a file while the tool runs: every byte written and read
// on any port, through the platform's port tap.
#pragma once

#include <functional>
#include <string>

namespace data {

// Starts a recording into `path` (created or emptied). False with the reason in *error.
bool StartRecording(const std::string& path, std::string* error);
// Ends it; false with the reason when the last lines could not be written.
bool StopRecording(std::string* error);
bool RecordingActive();
const std::string& RecordingPath();
// Heard when the disk refuses the recording and it stops on its own.
void SetRecordingStoppedHandler(std::function<void(const std::string& reason)> handler);

void ResetRecordingState();

} // namespace data
