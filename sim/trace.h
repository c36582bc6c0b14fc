// A record of the line for a person debugging a host: every byte both ways,
// one line per protocol line, with the time since the start and the
// direction; control bytes are made visible (text/visible_bytes.h).
//
//      0.412 > USTG\r
//      0.413 < USTG:111\r
//      5.020 * DC input lost: USTG flag '0', EMSD0
//      5.021 < EMSD0\r
//
// '>' host to module, '<' module to host, '*' what the simulator did.
// Thread-safe.
#ifndef HBXTQ_SIM_TRACE_H
#define HBXTQ_SIM_TRACE_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace hbxtq_sim {

// The first line of every trace: the format and its version
// (docs/simulator.md). A trace without it (written before it existed) is of
// version 1 too.
constexpr int kTraceVersion = 1;
constexpr const char* kTraceHeader = "# hbxtq-sim trace 1";

// The second line: the wall-clock moment of the trace's time 0, to the
// millisecond, as local time with its offset (for a person lining the trace
// up with a host's log) and as Unix seconds (for a reader):
//   # recorded 2027-01-05T04:50:16.902+01:00 (unix 1799120416.902)
// A comment line, so every reader of version 1 passes over it.
std::string recordedLine(std::chrono::system_clock::time_point at);

// The most bytes of the wire one record holds. A peer that never sends a
// line end (noise, a module at another baud rate, a host that sends no CR)
// would otherwise make the trace hold its line until memory runs out. 4 KiB
// is over a hundred times the longest line the library takes (31 bytes), so
// no protocol line is ever cut, and a record stays a line to read in a pager
// (at most 16 KiB of text, every byte written as \xNN).
constexpr size_t kMaxTraceRecord = 4096;

// The note after a record cut at kMaxTraceRecord: the next record of the
// same direction goes on with the same line, with no line end between them.
//   0.412 < ~~~~ ... ~~~~
//   0.412 * the '<' line goes on in the next record (4096 bytes without a line end)
//   0.413 < ~~~~ ...
std::string goesOnNote(char direction);
// Whether `note` is goesOnNote() of a direction (*direction).
bool isGoesOnNote(const std::string& note, char* direction);

class Trace {
 public:
  // Null and *error if `path` cannot be written: a regular file only (made
  // if missing), never through a symbolic link, opened without waiting (a
  // FIFO would hold the open until a reader comes; /dev/full takes a trace
  // and loses it).
  static std::unique_ptr<Trace> open(const std::string& path, std::string* error);
  // Writes what is still pending and closes the file.
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Bytes that passed the line in `direction` ('>' or '<'). A line is
  // written once its end (CR, LF or CR LF) has passed, or with `lineDone`
  // (a module that ends its lines with nothing); one that reaches
  // kMaxTraceRecord bytes is written up to there, with goesOnNote() after.
  void bytes(char direction, const std::string& data, bool lineDone);
  // A line of its own for something the simulator did.
  void note(const std::string& text);
  // `hook` hears the first write that fails ("cannot write the trace PATH:
  // REASON"), once, on the thread that wrote, with the trace's lock held
  // (it must not call back into the trace); nothing is written after it.
  // Set it before the trace is used.
  void onFailure(std::function<void(const std::string&)> hook) { onFailure_ = std::move(hook); }

 private:
  struct Pending {
    std::string bytes;
    double since = 0;
  };
  Trace(std::FILE* file, std::string path);
  double now() const;
  void writeLine(double at, char direction, const std::string& text);
  void flush(char direction, Pending& pending);

  std::mutex mutex_;
  std::FILE* file_;
  const std::string path_;
  std::function<void(const std::string&)> onFailure_;
  bool failed_ = false;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  // The same moment on the wall clock, for the header.
  const std::chrono::system_clock::time_point startWall_ = std::chrono::system_clock::now();
  Pending toModule_;
  Pending toHost_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_TRACE_H
