/*
 * Reads one parameter set from the sensor into the variables and, on the call for set 1, refreshes
 * the panels. A full Get therefore asks for set 0 first and set 1 last. setsRead carries the
 * outcome from one call to the next: the panels count as matching the sensor only if both replies
 * came.
 */
#include "gui/paramtransfer.h"

#include "com232/frames.h"
#include "com232/link.h"
#include "com232/param_memory.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/events.h"
#include "common/state.h"
#include "gui/panelvalues.h"
#include "gui/unsent.h"
#include "platform/com.h"
#include "platform/timing.h"

namespace {
// Whether both sets of this Get came from the sensor, so that the panels show what it holds.
bool setsRead[2] = {false, false};
} // namespace

void PushGET(unsigned short storage, unsigned short setIndex) {
    // Cleared before the DATFILE test, so values that came from a file leave the flag false and
    // are not noted as the sensor's.
    if (setIndex < 2) setsRead[setIndex] = false;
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
            NoteParameterRead(storage, setIndex, pp.data());
            CopyPPtoVars(setIndex);
            if (setIndex < 2) setsRead[setIndex] = true;
            SetStatusBuffer("Parameter-frame received! - Line Ok!");
        } else {
            SetStatusBuffer(FailText("Timeout-RS-232..."));
            RaiseEvent("timeout", "", "no reply to the parameter read");
        }
    }
    ShowStatus();
    if (setIndex == 1) {
        // Done after a timeout too, and before the note below, which takes the values the panels
        // show.
        SetPanelValues();
        if (setsRead[0] && setsRead[1]) NoteParametersInSensor();
    }
}
