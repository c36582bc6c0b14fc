// The device object: construction, connection, and the command exchange.
#include <cstring>

#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/limits.h"
#include "event_call.h"
#include "exchange.h"
#include "hand_over.h"
#include "print/print.h"
#include "receive_thread.h"
#include "timing.h"

namespace DOdaCommon {

std::mutex mtx;

namespace {

// Lines the module may send unasked between a command and its reply before
// the exchange gives up looking (the reply is then empty or that line).
constexpr int kMaxUnaskedBeforeReply = 8;

}  // namespace

atHBXTQ::atHBXTQ(std::string /*port: named again at connection*/, IatCallBack* callback)
    : serial(new Tserial) {
  if (callback != nullptr) callBack = callback;
}

atHBXTQ::~atHBXTQ() {
  disconnect();
  recvThread.reset();
  serial.reset();
}

int atHBXTQ::connectHBXTQ(std::string port) {
  if (recvThread && !recvThread->joinable()) recvThread.reset();
  const int result = connect(port);
  if (result != 0) printText("COM connect err=%d \n", result);
  return result;
}

int atHBXTQ::connect(std::string port) {
  if (!serial) return -1;
  if (serialStatus) return 0;
  // A thread that ended on a hang-up of the port is done with it: joined
  // before the port is touched (it closes the port on its way out), so that
  // the retry starts a new one. The thread set endedOnHangUp before it cleared
  // serialStatus, so it shows here. A thread the host stopped keeps its rule (-5).
  if (endedOnHangUp && !onReceiveThread()) {
    if (recvThread && recvThread->joinable()) recvThread->join();
    recvThread.reset();
    endedOnHangUp = false;
  }
  if (portNameTooLong(port)) return -3;
  if (!portNameHasPrefix(port)) return -2;
  if (serial->connect(port.c_str(), kLineRate, parity_none) != 0) return -4;
  serialStatus = true;
  if (recvThread) return -5;
  recvThread.reset(new std::thread(&atHBXTQ::recvSerialData));
  return 0;
}

void atHBXTQ::disconnect() {
  serialStatus = false;
  usleep(kPassPause);
  // The receive thread cannot wait for itself; called there, it ends at the
  // next status test of its loop.
  if (recvThread && recvThread->joinable() && !onReceiveThread()) recvThread->join();
  if (serial) serial->disconnect();
}

char* exchangeHeld(atHBXTQ& device, const char* command, bool wait) {
  device.waitReply = wait;
  if (wait) {
    // Let a read that the receive thread had begun end, then clear the port
    // for the reply. What was waiting is the receive thread's to decode (an
    // emergency among it must not be lost), not this exchange's to drop.
    usleep(kPassPause);
    handOverWaitingInput(device);
  }
  // A short or failed write shows as a missing reply; nothing else to do.
  if (device.serial)
    (void)device.serial->sendArray(command, static_cast<int>(std::strlen(command)));
  if (!wait) return nullptr;

  usleep(kPassPause);
  // The reply is the first line after the command that the module did not
  // send unasked.
  for (int skipped = 0; skipped < kMaxUnaskedBeforeReply; ++skipped) {
    const char* line = device.comRecv(true);
    if (!isUnaskedLine(line)) break;
    handOver(device, line, std::strlen(line));
  }
  std::memcpy(device.replyBuf, device.recvBuf, sizeof device.replyBuf);
  device.waitReply = false;
  return device.replyBuf;
}

char* atHBXTQ::comSend(const char* command, bool wait) {
  std::lock_guard<std::mutex> lock(mtx);
  return exchangeHeld(*this, command, wait);
}

char* atHBXTQ::comSend(char* command, bool wait) {
  return comSend(static_cast<const char*>(command), wait);
}

char* atHBXTQ::comRecv(bool force) {
  if (waitReply && !force) return nullptr;
  std::memset(recvBuf, 0, sizeof recvBuf);
  if (serial) serial->getString(recvBuf, sizeof recvBuf - 1);
  return recvBuf;
}

void atHBXTQ::setCallBack(IatCallBack* callback) { replaceCallBack(*this, callback); }

bool atHBXTQ::getSerialStatus() { return serialStatus; }

void atHBXTQ::setResponse(ResponseFunction function) { response = function; }

}  // namespace DOdaCommon
