// The serial port, its receive path, the reply wait, the echo check and the connect
// sequence; the port selector.
#pragma once

#include "KORVANTScopeV301/state.h"
#include "com232/frames.h"
#include "platform/ui.h"

extern int nBytesW; // bytes reported by the last write
extern int nBytesR; // bytes reported by the last read
extern int ret;     // result of the last open or connect step

// Status text for a negative result of opening the port.
const char* OpenErrorText(int code);

void InitRS232(int port);
void RX_Receive_Function(int port, int eventMask, void* callbackData);
int WaitRxFull();
int CheckComLine(int port);
int CC_DropDCom(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);

// Discards both queues, writes the request in szWriteBuf to `port` and waits, as WaitRxFull
// does, until a frame has arrived or the time-out has passed (szStatus then says so). The
// caller decides on rx_flag.
void ExchangeFrame(int port);
// Waits until `expected` raw bytes are waiting or the time-out has passed (szStatus then
// holds timeoutText), then reads what is waiting into szReadBuf. Returns the number of
// bytes that were waiting; nBytesR holds the number read.
int ReadRawReply(int expected, const char* timeoutText);

// Frame notification off (raw replies are read by byte count) and on again. Switching it on
// runs the callbacks put off while it was off.
void ReceiveCallbackOff();
void ReceiveCallbackOn();

// ---- a callback's request while a loop runs below it ------------------------------------
// True while the receive callback is off for a raw reply (firmware text, curve blocks).
bool RawReplyInProgress();
// A request cannot go out while a raw reply is read below the callback: its reply frame
// would never be noticed and its flush would cut the raw bytes. The callback is then run
// again once the raw reply has been read. True when it was put off (return at once).
bool DeferWhileRawReply(CtrlCallbackPtr callback, int panel, int control, int event);
// Around a request made while a measurement loop runs below: the loop's own reply is let
// in first (flushing it half-way would shift every later frame into the wrong place), and
// the loop gets its pp and flags back afterwards so that it runs on.
class LoopExchange {
  public:
    explicit LoopExchange(bool loopBelow = stop_flag == 0);
    ~LoopExchange();
    LoopExchange(const LoopExchange&) = delete;
    LoopExchange& operator=(const LoopExchange&) = delete;

  private:
    bool loopBelow_;
    PPBlock pp_{};
    int rx_ = 0;
    int graph_ = 0;
};

// One pass of a reply wait that started at t0 and lasts `limit` seconds: dispatches what is
// pending, sleeping until something arrives or just past the deadline.
void WaitPass(double t0, double limit);

// Lists the ports of the port list in DropDCom (port n is entry n).
void FillPortSelector();
// Hooks the port-lost notification to the status line.
void InstallPortLostHandler();

void ResetRs232State();
