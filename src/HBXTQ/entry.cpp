// The process-wide device object and the exported C entry points.

#include "HBXTQ.h"
#include "exchange.h"
#include "print/print.h"
#include "receive_thread.h"

namespace DOdaCommon {

std::atomic<atHBXTQ*> atHBXTQ::gatHBXTQ{nullptr};

atHBXTQ* atHBXTQ::getatHBXTQ(std::string port, IatCallBack* callback) {
  if (gatHBXTQ == nullptr) gatHBXTQ = new atHBXTQ(port, callback);
  return gatHBXTQ;
}

void atHBXTQ::delatHBXTQ() {
  atHBXTQ* device = gatHBXTQ;
  if (device == nullptr) return;
  if (onReceiveThread()) {
    printText("DOdaUPSDelDevice: not allowed on the receive thread (inside onEvent); ignored\n");
    return;
  }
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
}

std::string atHBXTQ::DeviceVersion() { return getatHBXTQ("/dev/ttyS0", nullptr)->getDevVersion(); }

}  // namespace DOdaCommon

using DOdaCommon::atHBXTQ;

extern "C" int DOdaUPSGetDevice(atHBXTQ** device, const std::string& port,
                                DOdaCommon::IatCallBack* callback) {
  constexpr int kInvalidArgument = -257;  // 0xFFFFFEFF
  if (device == nullptr || *device != nullptr) return kInvalidArgument;
  *device = atHBXTQ::getatHBXTQ(port, callback);
  // The outcome is printed by connectHBXTQ and shows in getSerialStatus.
  (void)(*device)->connectHBXTQ(port);
  return 0;
}

extern "C" int DOdaUPSDelDevice() {
  const bool refused = atHBXTQ::gatHBXTQ != nullptr && DOdaCommon::onReceiveThread();
  atHBXTQ::delatHBXTQ();
  return refused ? -1 : 0;
}
