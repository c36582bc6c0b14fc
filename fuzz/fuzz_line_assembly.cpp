// Line assembly against any arrival pattern. The input is a script of steps;
// the first byte of a step picks what happens and how much (low two bits the
// kind, the rest a count n of 0 to 63):
//   0  n bytes (taken from the script) arrive on the port now
//   1  a receive pass runs, as the receive loop runs it; the bytes of the
//      pending step-2 arrivals come in just before its read number n % 8
//   2  n bytes will arrive in the middle of the next pass
//   3  as 0 (a waiting exchange hands what it takes off the port back ahead
//      of the port, so the assembler sees the same bytes in the same order)
// Afterwards passes run until the port is empty and nothing is kept.
// The port is read the way the serial port reads: at most `size` bytes of one
// line, ending after CR, LF or NUL, nothing stored past the count.
//
// Checks: every byte that arrived comes out exactly once and in order, in a
// line handed out; each line is 1 to 31 bytes,
// has a line end only as its last byte, and ends with CR, LF or NUL, or is 31
// bytes, or is a beginning that got no byte during a whole pass.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "HBXTQ/line_assembler.h"
#include "fuzz_check.h"

namespace {

using DOdaCommon::LineAssembler;

bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

class Harness {
 public:
  void arrive(const std::string& bytes) {
    port_.insert(port_.end(), bytes.begin(), bytes.end());
    arrived_ += bytes;
  }

  void pass(size_t midPassRead) {
    ++passNumber_;
    size_t reads = 0;
    lines_.beginPass();
    for (;;) {
      auto read = [&](char* buffer, int size) {
        if (reads++ == midPassRead) {
          arrive(midPass_);
          midPass_.clear();
        }
        return getString(buffer, size);
      };
      LineAssembler::Line line;
      std::memset(line, 0x5A, sizeof line);
      bool stale = false;
      if (!lines_.next(read, line)) {
        if (!lines_.takeStale(line)) break;
        stale = true;
      }
      handedOut(line, stale);
    }
    // Arrivals meant for this pass that came after its last read wait on the port.
    arrive(midPass_);
    midPass_.clear();
    FUZZ_CHECK(lines_.keeping() == (consumed_.size() > emitted_.size()));
  }

  void scheduleMidPass(const std::string& bytes) { midPass_ += bytes; }

  void drain() {
    arrive(midPass_);
    midPass_.clear();
    // Each pass hands out at least one line while bytes wait; a kept beginning
    // goes out stale by the second pass without arrivals.
    for (size_t guard = arrived_.size() + 3; guard > 0 && (!port_.empty() || lines_.keeping());
         --guard) {
      pass(SIZE_MAX);
    }
    FUZZ_CHECK(port_.empty());
    FUZZ_CHECK(!lines_.keeping());
    FUZZ_CHECK(emitted_ == arrived_);
  }

 private:
  // Tserial::getString over the simulated input queue.
  int getString(char* buffer, int size) {
    int stored = 0;
    while (stored < size && !port_.empty()) {
      const char c = port_.front();
      port_.pop_front();
      buffer[stored++] = c;
      consumed_ += c;
      readInPass_.push_back(passNumber_);
      if (isLineEnd(c)) break;
    }
    return stored;
  }

  void handedOut(const LineAssembler::Line& line, bool stale) {
    // The count is not returned: the line is the text up to the NUL written
    // after it, plus a NUL that ended the line itself (the filler is not NUL).
    size_t length = strnlen(line, sizeof line);
    FUZZ_CHECK(length <= static_cast<size_t>(LineAssembler::kMaxLine));
    if (length < static_cast<size_t>(LineAssembler::kMaxLine) && line[length + 1] == '\0') ++length;
    FUZZ_CHECK(length >= 1);
    const std::string text(line, length);
    for (size_t i = 0; i + 1 < length; ++i) FUZZ_CHECK(!isLineEnd(text[i]));
    const bool ended = isLineEnd(text.back());
    FUZZ_CHECK(ended || length == static_cast<size_t>(LineAssembler::kMaxLine) || stale);
    // A stale line: none of its bytes was read during this pass.
    if (stale) {
      FUZZ_CHECK(!ended && length < static_cast<size_t>(LineAssembler::kMaxLine));
      for (size_t i = emitted_.size(); i < emitted_.size() + length; ++i) {
        FUZZ_CHECK(readInPass_[i] < passNumber_);
      }
    }
    // Exactly the next bytes read, never twice, never out of order.
    FUZZ_CHECK(consumed_.compare(emitted_.size(), length, text) == 0);
    FUZZ_CHECK(emitted_.size() + length <= consumed_.size());
    emitted_ += text;
  }

  LineAssembler lines_;
  std::deque<char> port_;
  std::string midPass_;
  std::string arrived_;             // every byte that came in, in order
  std::string consumed_;            // every byte read off the port, in order
  std::string emitted_;             // lines handed out, in order
  std::vector<size_t> readInPass_;  // the pass each consumed byte was read in
  size_t passNumber_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness h;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (size_t at = 0; at < size;) {
    const uint8_t step = data[at++];
    const size_t n = step >> 2;
    switch (step & 3) {
      case 0:
      case 2:
      case 3: {
        const size_t take = n < size - at ? n : size - at;
        const std::string chunk(bytes + at, take);
        at += take;
        if ((step & 3) != 2) {
          h.arrive(chunk);
        } else {
          h.scheduleMidPass(chunk);
        }
        break;
      }
      default:
        h.pass(n % 8);
        break;
    }
  }
  h.drain();
  return 0;
}
