#include "hand_over.h"

#include <cstring>

#include "line_assembler.h"
#include "timing.h"

namespace DOdaCommon {

namespace {

// Twice what the line carries in one pass.
constexpr size_t kMaxHandOver = 2 * kLineBytesPerPass;

// Takes at most `size` bytes of one line from the handed-over bytes.
int takeHandedOver(atHBXTQ& device, char* buffer, int size) {
  std::lock_guard<std::mutex> lock(device.handOverMtx);
  std::string& bytes = device.handedOver;
  size_t n = 0;
  while (n < bytes.size() && n < static_cast<size_t>(size)) {
    if (isLineEnd(bytes[n++])) break;
  }
  std::memcpy(buffer, bytes.data(), n);
  bytes.erase(0, n);
  return static_cast<int>(n);
}

}  // namespace

// Bounded, for a receive thread held up in the host's onEvent while exchanges
// go on: beyond two passes' worth of line, input is dropped as an overrun
// kernel queue would drop it.
void handOver(atHBXTQ& device, const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(device.handOverMtx);
  if (device.handedOver.size() + count <= kMaxHandOver) device.handedOver.append(bytes, count);
}

void handOverWaitingInput(atHBXTQ& device) {
  if (!device.serial) return;
  char chunk[256];
  for (size_t taken = 0; taken < kMaxHandOver;) {
    const int n = device.serial->getArray(chunk, sizeof chunk);
    if (n <= 0) return;
    handOver(device, chunk, static_cast<size_t>(n));
    taken += static_cast<size_t>(n);
  }
}

bool isUnaskedLine(const char* line) {
  return std::strncmp(line, "EMSD", 4) == 0 || line[0] == '\r' || line[0] == '\n';
}

int readLinePiece(atHBXTQ& device, char* buffer, int size) {
  if (size <= 0) return 0;
  const int n = takeHandedOver(device, buffer, size);
  if (n == size || (n > 0 && isLineEnd(buffer[n - 1]))) return n;
  // The handed-over bytes ended inside a line: its rest is on the port.
  return n + (device.serial ? device.serial->getString(buffer + n, size - n) : 0);
}

}  // namespace DOdaCommon
