// The tool's real modules against the simulated sensor, on the simulated back end and clock.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "KORVANTScopeV301/startup.h"
#include "com232/record.h"
#include "common/state.h"
#include "platform/internal.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "sim/model_device.h"
#include "test_paths.h"

// Both sets of a record as one list, so that a difference shows which word it is.
inline std::vector<std::uint32_t> setsOf(const SensorParameters& p) {
    std::vector<std::uint32_t> out;
    for (auto field : kSet1Words) out.push_back(p.set1.*field);
    for (auto w : p.set2.carriedWords) out.push_back(w);
    out.push_back(p.set2.calSlope);
    out.push_back(p.set2.calOffset);
    return out;
}

// A test calls startUp() itself, so it can first set the options of the simulated sensor that
// start-up will meet. The state is reset both before and after each test, which keeps one test's
// globals out of the next.
class ToolOnSimulatedSensor : public ::testing::Test {
  protected:
    sim::ModelDevice device;
    sim::SensorModel& sensor() { return device.model(); }

    void SetUp() override {
        platform::UseSimulatedBackend();
        ResetAllState();
        platform::resetSessionState();
        platform::SetProgramDirectory(testpaths::sourceDir() + "/resources");
        if (attachSensor) platform::SimAttachDevice(1, &device, "simulated sensor");
        platform::RecordStatusHistory(true);
        // Taken last, so that texts from the set-up itself stay out of statusTexts().
        historyMark = platform::StatusHistoryMark();
    }

    void TearDown() override {
        for (int* h : {&pPara1, &pPara2, &pCalib, &pHandle})
            if (*h > 0) DiscardPanel(*h);
        // The back end holds pointers to the device members, so they are detached here, while the
        // fixture still exists.
        platform::SimDetachAll();
        platform::UseRealBackend();
        ClearCallbackRegistry();
        ResetAllState();
        platform::resetSessionState();
    }

    void startUp(const std::string& panelFile = testpaths::panelFile()) {
        // A failed ASSERT_EQ leaves only this helper; the calling test records the failure and
        // runs on.
        ASSERT_EQ(StartUp(panelFile), 0);
    }

    // Requests the sensor took in, as (command, argument).
    std::vector<std::pair<int, int>> requests() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Request) out.emplace_back(r.command, r.argument);
        return out;
    }
    std::vector<int> requestCommands() const {
        std::vector<int> out;
        for (auto [c, a] : requests()) out.push_back(c);
        return out;
    }
    const sim::LogRecord* lastRequest(int command) const {
        // The latest match wins, and nullptr means that the sensor took in no such request.
        const sim::LogRecord* found = nullptr;
        for (const auto& r : device.model().log())
            if (r.direction == sim::Direction::Request && r.command == command) found = &r;
        return found;
    }

    static std::string status() { return platform::CurrentStatusText(); }
    // Texts the status line showed since the test began, oldest first.
    std::vector<std::string> statusTexts() const {
        return platform::StatusHistorySince(historyMark);
    }
    bool statusShown(const std::string& text) const {
        for (const auto& t : statusTexts())
            if (t == text) return true;
        return false;
    }
    // Moves the start of what statusTexts() and statusShown() look at, so that earlier texts no
    // longer count.
    void markStatus() { historyMark = platform::StatusHistoryMark(); }
    static QJsonObject chart(int panel, int control) {
        return platform::chartToJson(platform::ctrlWidget(panel, control));
    }
    static int dimmed(int panel, int control) {
        // Starts at -1 so that a read which leaves v untouched is not taken for an enabled control
        // (0).
        int v = -1;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &v);
        return v;
    }
    static std::string text(int panel, int control, int attribute) {
        char buf[128] = {};
        GetCtrlAttribute(panel, control, attribute, buf, sizeof buf);
        return buf;
    }

    // A further device that lives as long as the test (the back end keeps a pointer to it).
    sim::ModelDevice& extraDevice() {
        // Each device has its own allocation, so growing the vector moves the pointers and not the
        // devices, and earlier references stay valid.
        extra.push_back(std::make_unique<sim::ModelDevice>());
        return *extra.back();
    }
    std::vector<std::unique_ptr<sim::ModelDevice>> extra;

    // Read once by SetUp: a derived fixture has to clear it before the base SetUp runs, as a
    // change in a test body comes too late.
    bool attachSensor = true;
    std::size_t historyMark = 0;
};
