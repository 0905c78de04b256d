// The tool on the simulated sensor with the parameter-file state fresh and a folder for files.
#pragma once

#include <string>

#include "gui/paramfiles.h"
#include "logic_fixture.h"
#include "platform/ui_script.h"
#include "test_paths.h"

class ToolWithParamFiles : public ToolOnSimulatedSensor {
  protected:
    void SetUp() override {
        ToolOnSimulatedSensor::SetUp();
        ResetParamFileState();
        dir = testpaths::tempDir();
    }
    void TearDown() override {
        platform::resetSessionState(); // no queued answer survives the test
        ResetParamFileState();
        ToolOnSimulatedSensor::TearDown();
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};
