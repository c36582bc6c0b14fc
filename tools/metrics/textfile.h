// A Prometheus text file for node_exporter's textfile collector, kept
// current without costing the program: a change is written at most once a
// second (changes in between are coalesced into the next write), the same
// state again at least every kRefresh so that the file's time stamp tells
// a reader the program still runs, and whatever is pending at exit.
//
// Each write goes to a temporary file in the same folder, named so that the
// collector skips it (.NAME.XXXXXX; it reads *.prom only), and is then
// renamed over FILE: a reader never sees half a file. The rename would
// replace anything at FILE, so only a regular file is replaced: a device
// (/dev/null), a FIFO, a socket, a folder or a symbolic link there is
// refused and left as it is (a link is not followed: the rename would
// replace the link, not what it leads to).
#ifndef HBXTQ_METRICS_TEXTFILE_H
#define HBXTQ_METRICS_TEXTFILE_H

#include <chrono>
#include <functional>
#include <string>

namespace hbxtq_metrics {

// Whether a write may replace what is at `path`: nothing or a regular file
// is there. False with *error ("not replacing PATH: it is a FIFO, not a
// regular file") otherwise.
bool replaceable(const std::string& path, std::string* error);

// Writes `text` to `path` as above; false (and *error) when it cannot.
bool writeAtomically(const std::string& path, const std::string& text, std::string* error);

class Textfile {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kMinInterval{1};
  static constexpr std::chrono::seconds kRefresh{10};

  // `render` gives the file's text, time stamp included, for the Unix time
  // it is written at; `report` hears a write failure once, not at every
  // write, until a write succeeds again or the failure's cause changes.
  Textfile(std::string path, std::function<std::string(double unixSeconds)> render,
           std::function<void(const std::string&)> report);

  // Writes now, whatever is due; false (and *error) when it cannot.
  bool write(std::string* error);
  // The state changed: written now, or as soon as a second has passed
  // since the last write.
  void changed(Clock::time_point now);
  // Writes what is due by now: call it at due(), or often.
  void poll(Clock::time_point now);
  // At exit: a pending change is written now.
  void flush();
  // When poll() next has something to write (a pending change, or the
  // refresh), so a program can sleep until then.
  Clock::time_point due() const;

  const std::string& path() const { return path_; }

 private:
  bool writeAt(Clock::time_point now, std::string* error);
  void writeReporting(Clock::time_point now);

  const std::string path_;
  const std::function<std::string(double)> render_;
  const std::function<void(const std::string&)> report_;
  bool pending_ = false;
  std::string failure_;  // the failure last told, "" while writes succeed
  bool everWritten_ = false;
  Clock::time_point lastWrite_{};
};

}  // namespace hbxtq_metrics

#endif  // HBXTQ_METRICS_TEXTFILE_H
