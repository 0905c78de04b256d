// Program-wide run state: panel handles, the flags through which callbacks and the
// synchronous loops coordinate, the status line, and the constants given at load.
#pragma once

#include <array>
#include <cstdint>

constexpr double TIMEOUT = 1.5; // longest wait for a reply, seconds
// The event character for the receive callback: the second byte of every request. In a
// namespace, since POSIX has a function of that name.
namespace korvant {
constexpr int sync = 0x55;
}
constexpr int eventMask = 0x8006; // receive count, event character, output empty
constexpr int RAM = 1;
constexpr int EEPROM = 2;
constexpr int DATFILE = 3;

constexpr std::size_t TEXT_LEN = 72;   // text buffers, terminator included
constexpr std::size_t PATH_LEN = 4096; // program directory and file names: the longest Linux opens

extern int pHandle, pPara1, pPara2, pCalib;

extern int stop_flag;
extern int rx_flag;
extern int graph_flag;
extern int target;
extern int src_flag;
extern int act_flag;
extern int calib_flag;
extern int trk_flag;
extern std::uint16_t dynpow;
extern int com;

extern std::array<char, TEXT_LEN> szStatus;
extern std::array<char, TEXT_LEN> szSoftName;
extern std::array<char, TEXT_LEN> szSoftVersion;
extern std::array<char, PATH_LEN> proj_dir;

// Puts a text into szStatus, cut to the buffer (it is shown by ShowStatus).
void SetStatusBuffer(const char* text);
// Copies szStatus into the status line.
void ShowStatus();
// Writes a text straight into the status line; szStatus keeps its text.
void ShowStatusText(const char* text);

// Zeroes this module's state, as before InitVars.
void ResetRunState();
