#include "event_call.h"

#include <condition_variable>
#include <mutex>

#include "receive_thread.h"

namespace DOdaCommon {

namespace {

// One device object per process, so one count.
std::mutex callsMtx;
std::condition_variable callsIdle;
unsigned epoch = 0;     // bumped by every replacement
int currentCalls = 0;   // running calls of the present callback
int replacedCalls = 0;  // running calls of replaced ones
// Calls running on this thread: a replacement from inside one (on the
// receive thread, or wherever a decoder is called) cannot wait for it.
// Initial-exec: no dynamic TLS lookup.
thread_local int callsOnThisThread __attribute__((tls_model("initial-exec"))) = 0;

IatCallBack* takeCallback(atHBXTQ& device, unsigned* callEpoch) {
  std::lock_guard<std::mutex> lock(callsMtx);
  IatCallBack* const callback = device.callBack;
  if (callback == nullptr) return nullptr;
  *callEpoch = epoch;
  ++currentCalls;
  ++callsOnThisThread;
  return callback;
}

}  // namespace

EventCall::EventCall(atHBXTQ& device) : callback_(takeCallback(device, &epoch_)) {}

EventCall::~EventCall() {
  if (callback_ == nullptr) return;
  --callsOnThisThread;
  {
    std::lock_guard<std::mutex> lock(callsMtx);
    --(epoch_ == epoch ? currentCalls : replacedCalls);
  }
  callsIdle.notify_all();
}

void replaceCallBack(atHBXTQ& device, IatCallBack* callback) {
  std::unique_lock<std::mutex> lock(callsMtx);
  device.callBack = callback;
  ++epoch;
  replacedCalls += currentCalls;
  currentCalls = 0;
  if (callsOnThisThread == 0 && !onReceiveThread())
    callsIdle.wait(lock, [] { return replacedCalls == 0; });
}

}  // namespace DOdaCommon
