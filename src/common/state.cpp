/*
 * Holds the run state that callbacks and loops share, and the helpers for the status line. A text
 * reaches the panel either by way of szStatus or directly, in which case szStatus keeps what it
 * had.
 */
#include "common/state.h"

#include <cstdio>

#include "panel_ids.h"
#include "platform/ui.h"

int pHandle = 0, pPara1 = 0, pPara2 = 0, pCalib = 0;

int stop_flag = 0;
int rx_flag = 0;
int graph_flag = 0;
int target = 0;
int src_flag = 0;
int act_flag = 0;
int calib_flag = 0;
int trk_flag = 0;
std::uint16_t dynpow = 0;
int com = 0;

std::array<char, TEXT_LEN> szStatus{};
std::array<char, TEXT_LEN> szSoftName{};
std::array<char, TEXT_LEN> szSoftVersion{};
std::array<char, PATH_LEN> proj_dir{};

void SetStatusBuffer(const char* text) {
    // The "%s" keeps percent signs in the text from being read as formats.
    std::snprintf(szStatus.data(), szStatus.size(), "%s", text);
}

void ShowStatus() {
    SetCtrlVal(pHandle, PANEL_TEXTStatus, szStatus.data());
}

void ShowStatusText(const char* text) {
    SetCtrlVal(pHandle, PANEL_TEXTStatus, text);
}

void ResetRunState() {
    pHandle = pPara1 = pPara2 = pCalib = 0;
    stop_flag = rx_flag = graph_flag = target = src_flag = act_flag = calib_flag = trk_flag = 0;
    dynpow = 0;
    com = 0;
    szStatus = {};
    szSoftName = {};
    szSoftVersion = {};
    proj_dir = {};
}
