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

IatCallBack* takeCallback(atHBXTQ& device, unsigned* callEpoch) {
  std::lock_guard<std::mutex> lock(callsMtx);
  IatCallBack* const callback = device.callBack;
  if (callback == nullptr) return nullptr;
  *callEpoch = epoch;
  ++currentCalls;
  return callback;
}

}  // namespace

EventCall::EventCall(atHBXTQ& device) : callback_(takeCallback(device, &epoch_)) {}

EventCall::~EventCall() {
  if (callback_ == nullptr) return;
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
  if (!onReceiveThread()) callsIdle.wait(lock, [] { return replacedCalls == 0; });
}

}  // namespace DOdaCommon
