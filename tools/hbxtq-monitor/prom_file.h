// The Prometheus text file for node_exporter's textfile collector: the
// module's metrics (tools/metrics) from the monitor's events, kept current
// by hbxtq_metrics::Textfile (a change at most once a second, the same
// state again every 10 s, what is pending at exit).
#ifndef HBXTQ_MONITOR_PROM_FILE_H
#define HBXTQ_MONITOR_PROM_FILE_H

#include <string>

#include "metrics/module_metrics.h"
#include "metrics/textfile.h"
#include "sink.h"

namespace hbxtq_monitor {

class PromFile : public Sink {
 public:
  explicit PromFile(std::string path);
  void emit(const Event& event) override;
  // Writes the file now; false (and *error) when it cannot.
  bool write(std::string* error) { return file_.write(error); }
  // Writes what is due (call it at due(), or often).
  void tick(Clock::time_point now) { file_.poll(now); }
  // When tick() next has something to write.
  Clock::time_point due() const { return file_.due(); }
  // At exit: the last change is not lost to the once-a-second pace.
  void flush() { file_.flush(); }
  // The file's text for the current state, written at `unixSeconds`.
  std::string render(double unixSeconds) const;

 private:
  Status status_;
  bool answering_ = false;
  bool simulated_ = false;
  double lastEvent_ = 0;
  std::array<unsigned long, DOdaCommon::kEmergencyCount> emergencies_{};
  hbxtq_metrics::Textfile file_;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_PROM_FILE_H
