// HBXTQ: watch and configure an HBX-TQ DC UPS module on a serial port.
//
// Calling order for a host:
//   1. atHBXTQ* dev = nullptr;
//      DOdaUPSGetDevice(&dev, "/dev/ttyS0", &myCallBack);
//   2. dev->getSerialStatus() tells whether the port is open: false when
//      the connection failed or the port hung up later (an adapter pulled
//      out). To retry: dev = nullptr; DOdaUPSGetDevice(&dev, ...) again.
//   3. Call the device's operations from any thread; events arrive through
//      myCallBack.onEvent on the library's receive thread.
//   4. DOdaUPSDelDevice(); dev = nullptr;  (from a host thread, not from onEvent)
// The entry points may be called from several host threads at once: they
// take turns, and every caller gets the one device object.
// The headers need C++17 or later (any later standard works as well).
#ifndef HBXTQ_H
#define HBXTQ_H

#include <string>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/Tserial.h"
#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/export.h"
#include "HBXTQ/limits.h"
#include "HBXTQ/messages.h"
#include "HBXTQ/polling.h"
#include "HBXTQ/version.h"

extern "C" {

// Makes (or finds) the device object, stores it in *device and connects it
// to `port`. *device must be null on entry. Returns 0, also when the
// connection failed (see getSerialStatus and the printed
// "COM connect err=%d \n"), or -257 when device is null or *device is not.
// One device object per process: while it exists every call returns it,
// whatever `port` and `callback` say; a connected object stays on its port
// (nothing is printed), an unconnected one (the connection failed, or its
// port hung up) tries `port`, which is how a host retries.
HBXTQ_API int DOdaUPSGetDevice(DOdaCommon::atHBXTQ** device, const std::string& port,
                               DOdaCommon::IatCallBack* callback);

// Destroys the device object: stops the receive thread, waits for exchanges
// under way, closes the port. Returns 0, also when there is no object.
// Called on the receive thread (from inside onEvent) it does nothing, prints
// a line and returns -1: the device stays connected.
HBXTQ_API int DOdaUPSDelDevice();

// Prints the two banner lines, as every line the library prints: to standard
// output, or to the print handler when one is set (DOdaUPSSetPrintHandler).
HBXTQ_API void getLibVersion();

// The version banner.
HBXTQ_API extern const char* LIB_VERSION_INFO;

// Receives the library's printed lines: `text` is one line, newline included,
// exactly the bytes that would go to standard output; valid only during the
// call. Called on whichever thread prints, the receive thread included.
typedef void (*DOdaUPSPrintHandler)(void* context, const char* text);

// Sends every line the library prints to `handler` (with `context`) instead
// of standard output; null restores standard output, the default. Safe from
// any thread. On return no other thread runs a replaced handler any more, so
// its context may be released (called from inside a handler it does not
// wait). A handler must not wait for the thread that replaces it.
HBXTQ_API void DOdaUPSSetPrintHandler(DOdaUPSPrintHandler handler, void* context);
}

#endif  // HBXTQ_H
