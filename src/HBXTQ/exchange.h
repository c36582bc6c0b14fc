// Command exchanges with the module under the port lock `mtx`.
#ifndef HBXTQ_SRC_EXCHANGE_H
#define HBXTQ_SRC_EXCHANGE_H

#include <mutex>

#include "HBXTQ/atHBXTQ.h"

namespace DOdaCommon {

// Serialises every exchange with the module and the destruction of the
// device object. One device object per process, so one lock.
extern std::mutex mtx;

// The body of comSend; the caller holds mtx.
char* exchangeHeld(atHBXTQ& device, const char* command, bool wait);

// A waiting exchange whose reply is handed to `onReply` while mtx is still
// held: nothing of the device is touched after the lock is released, so a
// teardown that waits for the lock never frees the object under a caller,
// and a second caller can never rewrite replyBuf while it is being read.
template <class OnReply>
auto waitingExchange(atHBXTQ& device, const char* command, OnReply onReply) {
  std::lock_guard<std::mutex> lock(mtx);
  return onReply(static_cast<const char*>(exchangeHeld(device, command, true)));
}

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_EXCHANGE_H
