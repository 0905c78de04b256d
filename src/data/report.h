// The commissioning report: the sensor, both parameter sets in RAM and EEPROM, calibration,
// the statistics and the graphs of the data page, as PDF or HTML.
#pragma once

#include <string>

// Reads both parameter sets from RAM and EEPROM when the port is free (the panels keep what
// they show), then writes the report; false with the reason.
bool WriteCommissioningReport(const std::string& path, std::string* error);
// Hooks the report into the scripted session (`report FILE`) and the main window's menu.
void InstallCommissioningReport();
