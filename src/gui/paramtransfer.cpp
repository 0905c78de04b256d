#include "gui/paramtransfer.h"

#include "com232/frames.h"
#include "com232/link.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "gui/panelvalues.h"
#include "platform/com.h"
#include "platform/timing.h"

void PushGET(unsigned short storage, unsigned short setIndex) {
    if (storage != DATFILE) {
        parameter.command = storage == EEPROM ? CMD_READEEPROM : CMD_READRAM;
        CopyVarsToPP(setIndex);
        FillTxBuf(parameter.command, setIndex, pp.data());
        const auto set =
            protocol::ReadSet(Link(), storage, setIndex, PPWords(), ReplyKind::Frame, [](int n) {
                NoteSent(n);
                if (n == static_cast<int>(FRAME_LEN))
                    ShowStatusText("Waiting for parameter-frame ...");
            });
        if (set.replied()) {
            RX_Receive_Function(set.frame);
            CopyPPtoVars(setIndex);
            SetStatusBuffer("Parameter-frame received! - Line Ok!");
        } else {
            SetStatusBuffer(FailText("Timeout-RS-232..."));
        }
    }
    ShowStatus();
    if (setIndex == 1) SetPanelValues();
}
