// The module's metrics for node_exporter's textfile collector (ups.conf
// `promfile`), the same file the monitor's --prom writes (tools/metrics),
// with the section as label: ups="dcups". It tells what the driver serves
// upsd: each of the module's values once it is the module's, and none of
// them while the data is stale, when hbxtq_module_answering is 0.
#ifndef HBXTQ_NUT_METRICS_FILE_H
#define HBXTQ_NUT_METRICS_FILE_H

#include <chrono>
#include <string>

#include "metrics/module_metrics.h"
#include "metrics/textfile.h"
#include "module_values.h"

namespace hbxtq_nut {

class MetricsFile {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `path`; `section` labels every sample.
  MetricsFile(std::string path, const std::string& section);

  // The module's values as the driver has them, each one unknown that is
  // not the module's yet (HBXTQ/kit/answers.h): left out.
  void values(const hbxtq_host::Readings& readings, Clock::time_point now);
  // What the driver publishes as battery.runtime and battery.runtime.low
  // (nullopt: not published).
  void runtime(std::optional<long> seconds, std::optional<long> lowSeconds, Clock::time_point now);
  // A library event: an emergency's text, or a document (text empty).
  void event(Clock::time_point now, const std::string& emergency = "");
  // Every turn of the loop: whether the data is fresh now.
  void tick(bool fresh, Clock::time_point now);
  // At exit.
  void flush() { file_.flush(); }
  // When tick() next has something to write.
  Clock::time_point due() const { return file_.due(); }

  // The file's text, written at `unixSeconds`.
  std::string render(double unixSeconds) const;

 private:
  hbxtq_metrics::Labels labels_;
  hbxtq_metrics::ModuleReading reading_;
  hbxtq_metrics::Textfile file_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_METRICS_FILE_H
