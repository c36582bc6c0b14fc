// Reassembles module lines from what the port has delivered so far.
//
// The port is read without waiting, so a read can catch a line whose end has
// not arrived yet ("EMSD" now, "0\r" a few milliseconds later). Decoding the
// two pieces apart would lose the emergency, so the beginning is kept and the
// line handed out once, whole, when its end arrives. A beginning that gets no
// further byte for a whole receive pass is handed out as it stands (from a
// module that sends no line end only a line followed by such a quiet pass
// gets through: the next reply joins it otherwise). A line is at most 31 bytes;
// longer ones are handed out in pieces of 31.
#ifndef HBXTQ_SRC_LINE_ASSEMBLER_H
#define HBXTQ_SRC_LINE_ASSEMBLER_H

#include <cstring>

namespace DOdaCommon {

// A module line ends after its first CR, LF or NUL.
inline bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

class LineAssembler {
 public:
  static constexpr int kMaxLine = 31;
  // Room for a line and its NUL.
  using Line = char[kMaxLine + 1];

  // Marks the start of a receive pass.
  void beginPass() { grewThisPass_ = false; }

  // Reads with `read` (which stores at most `size` bytes of one line, without
  // waiting, and returns the count: Tserial::getString) and completes the
  // current line. Returns true with the NUL-terminated line in `out`, or false
  // when nothing more is waiting now (a beginning may be kept).
  template <class Read>
  bool next(Read&& read, Line& out) {
    const int n = read(buf_ + length_, kMaxLine - length_);
    if (n <= 0) return false;
    length_ += n;
    grewThisPass_ = true;
    if (isLineEnd(buf_[length_ - 1]) || length_ == kMaxLine) {
      take(out);
      return true;
    }
    return false;  // a short read without a line end: nothing more is waiting
  }

  // At the end of a pass whose reads found nothing more: hands out a kept
  // beginning that got no further byte during this pass.
  bool takeStale(Line& out) {
    if (length_ == 0 || grewThisPass_) return false;
    take(out);
    return true;
  }

  bool keeping() const { return length_ > 0; }

 private:
  void take(Line& out) {
    std::memcpy(out, buf_, static_cast<size_t>(length_));
    out[length_] = '\0';
    length_ = 0;
  }

  char buf_[kMaxLine] = {};
  int length_ = 0;
  bool grewThisPass_ = false;
};

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_LINE_ASSEMBLER_H
