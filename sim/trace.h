// A record of the line for a person debugging a host: every byte both ways,
// one line per protocol line, with the time since the start and the
// direction; control bytes are made visible.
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
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace hbxtq_sim {

// Bytes as a person reads them: \r, \n, \t, \\ and \xNN for the rest.
std::string visibleBytes(const std::string& bytes);

// `text` with each control character in it replaced by `with`: C0 (0x00 to
// 0x1F), DEL, and C1 (U+0080 to U+009F) in UTF-8 (C2 80 to C2 9F) or as a
// byte of its own outside a UTF-8 sequence (80 to 9F), which a terminal
// set to 8 bits takes as one (9B is CSI, as ESC [ is). The other
// characters stay, in UTF-8 or not.
std::string replaceControls(const std::string& text, const std::string& with);
// Whether `text` holds one of those controls.
bool hasControls(const std::string& text);
// `text` as a program may print it: as it is, or, when it holds a control,
// whole as visibleBytes shows it (an odd name typed by an operator, a
// module's text).
std::string printable(const std::string& text);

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
  // (a module that ends its lines with nothing).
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
  Pending toModule_;
  Pending toHost_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_TRACE_H
