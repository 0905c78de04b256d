// The serial port's receive path, the reply wait and the echo check, over the sensor link
// (link.h); the port selector and the lost-port report.
#pragma once

#include "com232/frames.h"
#include "com232/link.h"
#include "com232/protocol.h"
#include "common/state.h"
#include "platform/ui.h"

// The tool's one link.
SensorLink& Link();

extern int nBytesW; // bytes reported by the last write
extern int nBytesR; // bytes reported by the last read
extern int ret;     // result of the last open or connect step

// Opens the port for the sensor with its line settings and receive path; the result of
// the opening also goes into ret.
int OpenSensorPort(int port);

// Takes the frame the link received for the request being waited for: szReadBuf, pp
// (graph_flag := 1 for a live-data frame) and rx_flag := 1. The link has read exactly 36
// bytes and dropped what followed them.
void RX_Receive_Function(const LinkRequest& reply);
// The same for a reply frame the protocol layer returned.
void RX_Receive_Function(const FrameBytes& reply);
// The data words of pp, as a request carries them.
protocol::Words PPWords();
// After the request is out: nBytesW takes what the port took, rx_flag is cleared.
void NoteSent(int written);
// Waits for the reply of the request on top as the reply waits always did: 1 only for a
// reply in by the deadline itself (one taken in during the pass that crosses it still sets
// rx_flag, and the callers look at that).
int WaitRxFull();
int CheckComLine(int port);

// Writes the request in szWriteBuf through `request` (rx_flag cleared) and waits, as
// WaitRxFull does, until its frame has arrived or the time-out has passed (szStatus then
// says so). The caller decides on rx_flag.
void ExchangeFrame(LinkRequest& request);
// Takes a raw reply of the protocol layer in: what arrived into szReadBuf, its count into
// nBytesR; after a time-out szStatus holds timeoutText. Returns the number of bytes that came
// (after a time-out: that were waiting).
int TakeRawReply(const protocol::Exchange& reply, const char* timeoutText);

// One pass of a reply wait that started at t0 and lasts `limit` seconds: dispatches what is
// pending, sleeping until something arrives or just past the deadline, and takes in the
// reply of the request being waited for. Returns at once on a lost port.
void WaitPass(double t0, double limit);
// The wait that started at t0 is over without a reply, or the port was lost (the link's
// one rule).
bool WaitExpired(double t0, const LinkRequest& request);
// The text a wait that ran out shows: the lost-port text when that is why.
const char* FailText(const char* timeoutText);

// A button's request while a loop holds the line is queued: it goes out between two of
// the loop's cycles, so that it neither takes the loop's reply nor is taken for it. True
// when the callback was queued (return at once); it is called again, unqueued, later.
bool QueueWhileLoopRuns(CtrlCallbackPtr callback, int panel, int control, int event);

// Lists the ports of the port list in DropDCom (port n is entry n).
void FillPortSelector();
// Hooks the port-lost notification to the status line.
void InstallPortLostHandler();

void ResetRs232State();
