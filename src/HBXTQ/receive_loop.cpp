// The receive thread: read every waiting line, decode it, poll, sleep.
#include <exception>

#include "HBXTQ/atHBXTQ.h"
#include "hand_over.h"
#include "line_assembler.h"
#include "print/print.h"
#include "receive_thread.h"
#include "timing.h"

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
// exchange takes the port; the exchange then owns the next line.
void decodeWaitingLines(atHBXTQ& device, LineAssembler& lines) {
  auto read = [&device](char* buffer, int size) { return readLinePiece(device, buffer, size); };
  lines.beginPass();
  for (int n = 0; n < kMaxLinesPerPass; ++n) {
    if (device.waitReply) return;
    // A private copy: nothing the host does during onEvent can change the
    // line under the decoder.
    LineAssembler::Line line;
    if (!lines.next(read, line) && !lines.takeStale(line)) return;
    if (line[0] != '\0') device.paserData(line);
  }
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
