// The process-wide device object and the exported C entry points.
#include <mutex>

#include "HBXTQ.h"
#include "exchange.h"
#include "print/print.h"
#include "receive_thread.h"

namespace DOdaCommon {

std::atomic<atHBXTQ*> atHBXTQ::gatHBXTQ{nullptr};

namespace {

// Host threads make, connect and destroy the process-wide object one at a
// time under this lock, so they all get the same object, one receive thread
// and one teardown. Recursive: a print handler run while it is held may call
// an entry point again on its thread. The receive thread never waits for it
// while its object exists: a teardown holding it waits for that thread.
std::recursive_mutex lifetimeMtx;

// The object a teardown is stopping; it is not connected again from inside
// onEvent, or its receive thread would never end.
std::atomic<atHBXTQ*> dying{nullptr};

// The lifetime lock, held for host threads only.
class LifetimeLock {
 public:
  LifetimeLock() : held_(!onReceiveThread()) {
    if (held_) lifetimeMtx.lock();
  }
  ~LifetimeLock() {
    if (held_) lifetimeMtx.unlock();
  }
  LifetimeLock(const LifetimeLock&) = delete;
  LifetimeLock& operator=(const LifetimeLock&) = delete;

 private:
  const bool held_;
};

}  // namespace

atHBXTQ* atHBXTQ::getatHBXTQ(std::string port, IatCallBack* callback) {
  // On its receive thread the object lives until that thread has ended.
  if (onReceiveThread()) {
    if (atHBXTQ* device = gatHBXTQ) return device;
  }
  std::lock_guard<std::recursive_mutex> lock(lifetimeMtx);
  if (gatHBXTQ == nullptr) gatHBXTQ = new atHBXTQ(port, callback);
  return gatHBXTQ;
}

void atHBXTQ::delatHBXTQ() {
  if (onReceiveThread()) {
    if (gatHBXTQ != nullptr)
      printText("DOdaUPSDelDevice: not allowed on the receive thread (inside onEvent); ignored\n");
    return;
  }
  // A second teardown waits here and then finds nothing to do.
  std::lock_guard<std::recursive_mutex> lifetime(lifetimeMtx);
  atHBXTQ* device = gatHBXTQ;
  if (device == nullptr) return;
  dying = device;
  // Not under mtx: a polling command the thread is about to send needs it.
  device->serialStatus = false;
  if (device->recvThread && device->recvThread->joinable()) device->recvThread->join();

  std::lock_guard<std::mutex> lock(mtx);  // an exchange under way finishes first
  // The object was made here, by getatHBXTQ, as an atHBXTQ: deleting it as
  // one is right although the class has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete device;
#pragma GCC diagnostic pop
  gatHBXTQ = nullptr;
  dying = nullptr;
}

std::string atHBXTQ::DeviceVersion() {
  LifetimeLock lock;  // no teardown while the exchange runs
  return getatHBXTQ("/dev/ttyS0", nullptr)->getDevVersion();
}

}  // namespace DOdaCommon

using DOdaCommon::atHBXTQ;

extern "C" int DOdaUPSGetDevice(atHBXTQ** device, const std::string& port,
                                DOdaCommon::IatCallBack* callback) {
  constexpr int kInvalidArgument = -257;  // 0xFFFFFEFF
  if (device == nullptr || *device != nullptr) return kInvalidArgument;
  DOdaCommon::LifetimeLock lock;
  *device = atHBXTQ::getatHBXTQ(port, callback);
  // The outcome is printed by connectHBXTQ and shows in getSerialStatus.
  if (*device != DOdaCommon::dying) (void)(*device)->connectHBXTQ(port);
  return 0;
}

extern "C" int DOdaUPSDelDevice() {
  const bool refused = atHBXTQ::gatHBXTQ != nullptr && DOdaCommon::onReceiveThread();
  atHBXTQ::delatHBXTQ();
  return refused ? -1 : 0;
}
