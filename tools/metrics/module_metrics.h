// The module's metrics, the same whichever program holds the port: the
// monitor's --prom file and the NUT driver's promfile carry the same names,
// base units and help texts, because both are rendered here.
//
// A program hands over its readings (host-support/readings.h); the file
// carries each value's metric in base units (ratios, volts), as the value
// table says. Values that are not good (unknown, no reading, out of range)
// are left out, as Prometheus expects of a sample that does not exist. So are all of the module's
// values while it does not answer: the program no longer vouches for them, and
// hbxtq_module_answering 0 says why they are missing.
#ifndef HBXTQ_METRICS_MODULE_METRICS_H
#define HBXTQ_METRICS_MODULE_METRICS_H

#include <array>
#include <optional>
#include <string>

#include "HBXTQ/messages.h"
#include "host-support/readings.h"
#include "prom_text.h"

namespace hbxtq_metrics {

struct ModuleReading {
  // The module's, left out while it does not answer: each good reading
  // whose row has a metric (host-support/module_values.h).
  bool answering = false;
  hbxtq_host::Readings values;
  // The NUT driver's estimate of the time until the output goes off
  // (battery.runtime) and the margin the host needs (battery.runtime.low).
  std::optional<long> runtimeSeconds, runtimeLowSeconds;

  // The program's own, true whether the module answers or not.
  bool simulated = false;  // the values come from the monitor's built-in simulator
  std::array<unsigned long, DOdaCommon::kEmergencyCount> emergencies{};  // by code, since start
  std::optional<double> lastEventTime;                                   // Unix seconds
};

// The file's text; `labels` go on every sample (the driver's ups="SECTION").
std::string render(const ModuleReading& reading, const Labels& labels = {});

// The gauge that tells when the file was written (Unix seconds), for the
// "metrics stale" alert: a file no longer rewritten keeps its old time.
std::string writtenAt(double unixSeconds, const Labels& labels = {});

}  // namespace hbxtq_metrics

#endif  // HBXTQ_METRICS_MODULE_METRICS_H
