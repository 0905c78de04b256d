// Serves the sensor model on a pseudo-terminal, on a thread of its own, pacing the replies
// in real time. korvant-sim runs one; the tool's --demo runs one inside its own process.
#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/virtual_device.h"
#include "sim/sensor_model.h"

namespace sim {

struct ServerOptions {
    ModelOptions model;              // processing time, pacing, automatic functions
    std::string profile = "default"; // a name of sensorProfiles()
    std::string paramsFile;          // empty: the tool's defaults
    std::string logPath;             // empty: no log file; one line a request and a reply
    std::string linkPath;            // empty: none; a symbolic link to the device, removed
                                     // before the line closes
    bool oscillate = false;          // the object swings slowly, so displays keep moving
    double oscAmplitude = 0.0;       // sub-pixels; 0: an eighth of the line
    double oscPeriod = 8.0;          // seconds
};

class PtyServer {
  public:
    PtyServer() = default;
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal (raw mode) and starts serving. Returns the device path a
    // client opens, or an empty string with lastError() telling why.
    std::string start(const ServerOptions& options);
    // Serves another device in place of the model (a replayed recording, for one); the
    // caller keeps it alive until stop(). Only the server's thread calls it, with the
    // server's clock as its time.
    std::string serve(VirtualDevice& device);
    // Ends the thread and closes the pseudo-terminal. Safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }
    const std::string& devicePath() const { return path_; }
    const std::string& lastError() const { return error_; }

    // Runs fn on the caller's thread with the model locked; `now` is the server's clock
    // (seconds since start). The server re-plans its timing afterwards.
    void withModel(const std::function<void(SensorModel& model, double now)>& fn);
    // Seconds since start.
    double now() const;
    // True once a hang-up has closed the pseudo-terminal.
    bool hungUp() const { return hungUp_.load(); }

  private:
    void run();
    void wake();
    void closePty();
    void pump(double now); // delivers due bytes and carries out a due hang-up; lock held
    std::string openAndRun();
    bool makeLink();   // linkPath_ -> path_; false with error_ set
    void removeLink(); // only while it still leads to our device

    mutable std::mutex mutex_;
    SensorModel model_;
    VirtualDevice* device_ = nullptr; // served instead of the model when set
    int logFd_ = -1;                  // --log, written line by line
    int master_ = -1;
    int slave_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> hungUp_{false};
    std::chrono::steady_clock::time_point t0_{};
    std::string path_;
    std::string linkPath_;
    bool linked_ = false;
    std::string error_;
};

// The sensor of --demo in both programs: the default profile, its object swinging slowly so
// that displays keep moving. Returns the device path, or an empty string with
// server.lastError() telling why.
std::string StartDemoSensor(PtyServer& server);
// How the port list describes it.
inline constexpr const char* kDemoSensorDescription = "simulated sensor";

} // namespace sim
