#include "gui/paramtransfer.h"

#include "KORVANTScopeV301/state.h"
#include "com232/frames.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "gui/panelvalues.h"
#include "platform/com.h"
#include "platform/timing.h"

void PushGET(unsigned short storage, unsigned short setIndex) {
    if (storage != DATFILE) {
        const LoopExchange guard;
        parameter.command = storage == EEPROM ? CMD_READEEPROM : CMD_READRAM;
        CopyVarsToPP(setIndex);
        FlushInQ(com);
        FlushOutQ(com);
        FillTxBuf(parameter.command, setIndex, pp.data());
        nBytesW = ComWrt(com, reinterpret_cast<const char*>(szWriteBuf.data()), FRAME_LEN);
        if (nBytesW == static_cast<int>(FRAME_LEN))
            ShowStatusText("Waiting for parameter-frame ...");

        rx_flag = 0;
        const double t0 = Timer();
        for (;;) {
            WaitPass(t0, TIMEOUT);
            if (rx_flag == 1) {
                GetRxBuf();
                CopyPPtoVars(setIndex);
                SetStatusBuffer("Parameter-frame received! - Line Ok!");
                break;
            }
            if (Timer() - t0 > TIMEOUT) {
                SetStatusBuffer("Timeout-RS-232...");
                break;
            }
        }
    }
    ShowStatus();
    if (setIndex == 1) SetPanelValues();
}
