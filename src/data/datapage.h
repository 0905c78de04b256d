// The data page: statistics of the measured value with a histogram of the window, the CSV
// measurement log, "Save video line", and recording the serial line.
#pragma once

#include <cstdint>
#include <string>

#include "data/journal.h"
#include "data/spc.h"
#include "data/stats.h"

extern int pData; // panel handle of the data page

// Before the panels are loaded.
void RegisterDataCallbacks();
// Once the panels are loaded and InitVars has run: takes the live frames from now on.
void InitDataPage();
// At the end of the run: a running log and recording are closed with every line written.
void CloseDataFiles();
void ResetDataState();

// What the page counts (tests and the benchmark look at it).
const data::MeasurementStats& DataStatistics();
bool LoggingActive();
// The page's displays follow the statistics at most this often.
constexpr double kDataRefreshInterval = 0.5;

// How logs go on: in a new file each day or at a size, and stopped before the disk is full.
struct LogPolicy {
    bool daily = false;
    std::uint64_t rotateBytes = 0; // 0: no rotation by size
    std::uint64_t minFree = 100ull * 1024 * 1024;
};
void SetLogPolicy(const LogPolicy& policy);
// Starts the measurement log in `path` (the page's button after its dialog, and --log);
// false with the reason. With keepExisting, a file that exists and is not empty is kept and
// the log goes to a name made as for a rotation.
bool StartMeasurementLog(const std::string& path, std::string* error, bool keepExisting = false);

// Appends the event journal to `path` (--journal); false with the reason.
bool OpenJournal(const std::string& path, std::string* error);
const data::Journal& DataJournal();
// The control limits in force (frozen or of the window), whether they are frozen, and the
// histogram and control chart drawn as they stand (also while hidden, for the report).
data::ControlLimits DataControlLimits();
bool DataLimitsFrozen();
void DrawDataGraphs();
// The latched alarm is shown on the main panel until acknowledged.
bool AlarmRaised();

// Starts a recording outside the page (--record); false with the reason.
bool StartLineRecording(const std::string& path, std::string* error);

int CC_NEDITWindow(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int CC_BTNStatReset(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
int CC_BTNLogStart(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int CC_BTNLogStop(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CC_BTNSaveVideoLine(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int CC_BTNRecStart(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int CC_DROPDataView(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
int CC_BTNFreezeLimits(int panel, int control, int event, void* callbackData, int eventData1,
                       int eventData2);
int CC_BTNReleaseLimits(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
// The rule, alarm and part choices.
int CC_DataChoice(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int CC_BTNAlarmAck(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int CC_BTNRecStop(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
