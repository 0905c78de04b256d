// Serial-port services. Port n is the n-th entry of the port list (runtime.h), counted
// from 1. Two back ends: the real one (QSerialPort) and the simulated one (a device object
// in this process on the virtual clock).
#pragma once

enum ComParity { COM_PARITY_NONE = 0, COM_PARITY_ODD = 1, COM_PARITY_EVEN = 2 };

// Negative results of OpenComConfig and the other port calls.
enum ComError {
    COM_ERR_UNKNOWN = -1,      // anything not listed below
    COM_ERR_INVALID_PORT = -2, // number outside the port list
    COM_ERR_NOT_OPEN = -3,
    COM_ERR_IO = -4,
    COM_ERR_NO_PORTS = -6,    // the port list is empty
    COM_ERR_CANNOT_OPEN = -7, // exists but busy or no permission
    COM_ERR_PARAMETER = -13,
    COM_ERR_TIMEOUT = -99,
};

// Event bits for InstallComCallback.
constexpr int LWRS_RXFLAG = 0x0002;  // the event character arrived
constexpr int LWRS_TXEMPTY = 0x0004; // the output queue ran empty
constexpr int LWRS_RECEIVE = 0x8000; // at least notifyCount bytes are waiting

using ComCallbackPtr = void (*)(int port, int eventMask, void* callbackData);

// deviceName may be empty: the port list's device for that number is used.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
// Why the last open that failed failed, when its code says little: "it is a named pipe, not
// a serial port", "no such device". Empty after an open that worked or that the code explains.
const char* ComOpenProblem();
int SetComTime(int port, double seconds);
int SetCTSMode(int port, int mode);
// Returns the number of bytes written (they have left for the device when it returns), or
// a negative code.
int ComWrt(int port, const char* buffer, int count);
// Reads up to count bytes, waiting at most the port's time-out for them; returns the number
// read or a negative code.
int ComRd(int port, char* buffer, int count);
// Bytes waiting, including those the operating system still holds.
int GetInQLen(int port);
int FlushInQ(int port);
int FlushOutQ(int port);
int CloseCom(int port);
// Callback on the user-interface thread, from the event loop or a wait. eventMask 0 and a
// null callback switch notification off.
int InstallComCallback(int port, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void* callbackData);
// on 0: the port is not watched, so arriving bytes neither wake the program nor run the
// callback; they wait in the input queue, and what fell due runs once watching is on again
// (on 1). Reads, flushes and GetInQLen work as before. Every open watches the port.
int SetComWatch(int port, int on);
