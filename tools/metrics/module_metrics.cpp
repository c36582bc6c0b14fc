/*
 * Builds the metrics text from one ModuleReading: render() appends one Family after another to a
 * string, each sample carrying the caller's labels. The module's values and the runtime figures
 * appear only while the module answers; the emergency counters do not depend on that. writtenAt()
 * makes a family that render() does not include, so a caller that wants it has to add it.
 */
#include "module_metrics.h"

namespace hbxtq_metrics {

namespace {

struct Gauge {
  const char* name;
  const char* help;
  std::optional<double> value;
};

// Keeps an absent figure absent, so that its family is left out instead of showing 0 seconds.
std::optional<double> seconds(const std::optional<long>& v) {
  return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
}

}  // namespace

std::string render(const ModuleReading& r, const Labels& labels) {
  // The NUT driver's own figures, after the module's values.
  const Gauge runtime[] = {
      {"hbxtq_battery_runtime_seconds",
       "Seconds until the output goes off if the DC input stays lost (NUT driver)",
       seconds(r.runtimeSeconds)},
      {"hbxtq_battery_runtime_low_seconds",
       "Seconds the host needs to shut down: LB at or below this runtime (NUT driver)",
       seconds(r.runtimeLowSeconds)},
  };
  std::string out =
      Family("hbxtq_module_answering", "gauge",
             "1 while the module answers the library's queries, else 0 (its values are then "
             "left out)")
          .sample(labels, r.answering ? 1 : 0)
          .text();
  // A dashboard beside real modules must not take the built-in simulator's
  // values for a module's.
  if (r.simulated) {
    out += Family("hbxtq_simulated", "gauge",
                  "1: the values come from the built-in module simulator, not from a module")
               .sample(labels, 1)
               .text();
  }
  if (r.answering) {
    for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
      // Empty for a row without a metric name, a text row or a reading that is not good; the test
      // is on the optional, so a value of 0 is still written.
      const std::optional<double> value = hbxtq_host::metricValue(row, r.values[row.id]);
      if (value)
        out += Family(row.metric.name, "gauge", row.metric.help).sample(labels, *value).text();
    }
    for (const Gauge& g : runtime) {
      if (g.value) out += Family(g.name, "gauge", g.help).sample(labels, *g.value).text();
    }
  }
  // One Family takes a sample for every code, zero counts included, so each series exists before
  // its first emergency.
  Family emergencies("hbxtq_emergencies_total", "counter", "Emergencies the module sent, by code");
  for (const DOdaCommon::EmergencyRow& row : DOdaCommon::kEmergencies) {
    // A fresh copy for each row: labels added to a shared one would pile up from code to code.
    Labels withCode = labels;
    withCode.emplace_back("code", std::string(1, row.code));
    withCode.emplace_back("text", row.text);
    emergencies.sample(withCode, static_cast<double>(r.emergencies[row.index()]));
  }
  out += emergencies.text();
  // Without a time the family is left out, as a 0 would read as 1970.
  if (r.lastEventTime) {
    out += Family("hbxtq_last_event_timestamp_seconds", "gauge",
                  "When the program saw the module's last event")
               .sample(labels, *r.lastEventTime)
               .text();
  }
  return out;
}

std::string writtenAt(double unixSeconds, const Labels& labels) {
  return Family("hbxtq_metrics_written_timestamp_seconds", "gauge",
                "When this file was written; rewritten at least every 10 s while the program runs")
      .sample(labels, unixSeconds)
      .text();
}

}  // namespace hbxtq_metrics
