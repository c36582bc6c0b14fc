// The receive thread: read every waiting line, decode it, poll, sleep; end
// when the host clears serialStatus or the port hangs up.
#include <exception>
#include <mutex>

#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/messages.h"
#include "exchange.h"
#include "hand_over.h"
#include "line_assembler.h"
#include "print/print.h"
#include "receive_thread.h"
#include "timing.h"
#include "tserial/hang_up.h"

namespace DOdaCommon {

namespace {

// Initial-exec: a flag this small fits the static TLS block, and the library
// needs no dynamic-TLS helper from the loader.
thread_local bool isReceiveThread __attribute__((tls_model("initial-exec"))) = false;

// Bound on the lines decoded in one pass, so that a source faster than the
// line cannot stop the polling rhythm: twice what the line carries in one
// pass, counted as one-byte lines.
constexpr int kMaxLinesPerPass = 2 * kLineBytesPerPass;

// Decodes every complete line already waiting. Stops at once when a waiting
// exchange takes the port; the exchange then owns the next line. Stops too
// when the host tears the object down: a slow onEvent beside a chatty module
// would otherwise hold DOdaUPSDelDevice until the module fell silent (each
// waiting line handed over first); what is still queued is dropped.
void decodeWaitingLines(atHBXTQ& device, LineAssembler& lines) {
  auto read = [&device](char* buffer, int size) { return readLinePiece(device, buffer, size); };
  lines.beginPass();
  for (int n = 0; n < kMaxLinesPerPass; ++n) {
    if (device.waitReply || !device.serialStatus) return;
    // A private copy: nothing the host does during onEvent can change the
    // line under the decoder.
    LineAssembler::Line line;
    if (!lines.next(read, line) && !lines.takeStale(line)) return;
    if (line[0] != '\0') device.paserData(line);
  }
}

// The port hung up (the adapter pulled out, the far end of a pseudo-terminal
// closed): nothing will ever come through this descriptor again. The object
// becomes unconnected, so that the host sees it in getSerialStatus and its
// retry (DOdaUPSGetDevice again) opens the port anew once the device is back.
void endOnHangUp(atHBXTQ& device) {
  printText("%s%s%s", kHungUpPrinted, device.serial->deviceName, kHungUpPrintedEnd);
  {
    // An exchange under way finishes first. Closed now, not at the retry: an
    // adapter whose old node is still held open comes back under another name.
    std::lock_guard<std::mutex> lock(mtx);
    device.serial->disconnect();
  }
  // Before serialStatus: a retry that sees the object unconnected joins this thread.
  device.endedOnHangUp = true;
  device.serialStatus = false;
}

}  // namespace

bool onReceiveThread() { return isReceiveThread; }

void atHBXTQ::recvSerialData() {
  isReceiveThread = true;
  atHBXTQ* device = getatHBXTQ("/dev/ttyS0", nullptr);
  if (device == nullptr) return;
  LineAssembler lines;
  while (device->getSerialStatus()) {
    // Nothing may leave the thread: an exception here would end the host.
    try {
      decodeWaitingLines(*device, lines);
      if (!device->getSerialStatus()) break;  // torn down meanwhile: no more polling, no event
      if (device->serial && portHungUp(*device->serial)) {
        endOnHangUp(*device);
        return;
      }
      device->checkStatus();
    } catch (const std::exception& e) {
      printText("HBXTQ receive thread: exception ignored: %s\n", e.what());
    } catch (...) {
      printText("HBXTQ receive thread: exception ignored\n");
    }
    usleep(kPassPause);
  }
}

}  // namespace DOdaCommon
