/*
 * Turns one ModuleReading into Prometheus text by appending one Family after another to a string.
 * Readings pass through scaled or flag into a table of optional gauges, and an empty optional
 * writes nothing, not even its HELP and TYPE lines. render reads no clock; writtenAt makes a
 * separate family from the time its caller passes in.
 */
#include "module_metrics.h"

namespace hbxtq_metrics {

namespace {

struct Gauge {
  const char* name;
  const char* help;
  std::optional<double> value;
};

// Divided rather than multiplied by a fraction: 12380 / 1000 is the double
// nearest 12.38, 12380 * 0.001 need not be.
std::optional<double> scaled(const std::optional<long>& v, double divisor) {
  // An unknown value stays unknown instead of turning into 0. A divisor of 1, as for the delays,
  // changes only the type.
  return v ? std::optional<double>(static_cast<double>(*v) / divisor) : std::nullopt;
}

// A known false becomes 0 and is still written; only an unset flag drops its metric.
std::optional<double> flag(const std::optional<bool>& v) {
  return v ? std::optional<double>(*v ? 1.0 : 0.0) : std::nullopt;
}

}  // namespace

std::string render(const ModuleReading& r, const Labels& labels) {
  // The table is filled even while the module is silent; the answering check further down decides
  // whether its rows are written.
  const Gauge gauges[] = {
      {"hbxtq_module_ok", "The module's own state flag (USTG, first digit)", flag(r.moduleOk)},
      {"hbxtq_dc_input_present", "1 while DC input is present (USTG, second digit)",
       flag(r.dcInput)},
      {"hbxtq_battery_present", "1 while the battery is present (USTG, third digit)",
       flag(r.battery)},
      {"hbxtq_capacity_ratio", "Battery capacity (B22, percent) as a ratio",
       scaled(r.capacityPercent, 100)},
      {"hbxtq_battery_life_ratio", "Battery life (B11, percent) as a ratio",
       scaled(r.batteryLifePercent, 100)},
      {"hbxtq_battery_voltage_volts", "Battery voltage (B04, millivolts) in volts",
       scaled(r.batteryMillivolts, 1000)},
      {"hbxtq_temperature_celsius", "Module temperature", r.temperatureCelsius},
      {"hbxtq_temperature_max_celsius", "Highest module temperature since the connection",
       r.maxTemperatureCelsius},
      {"hbxtq_input_lost_delay_seconds", "DC-in lost delay", scaled(r.inputLostDelaySeconds, 1)},
      {"hbxtq_cutoff_delay_seconds", "DC-out cut-off delay", scaled(r.cutoffDelaySeconds, 1)},
      {"hbxtq_battery_runtime_seconds",
       "Seconds until the output goes off if the DC input stays lost (NUT driver)",
       scaled(r.runtimeSeconds, 1)},
      {"hbxtq_battery_runtime_low_seconds",
       "Seconds the host needs to shut down: LB at or below this runtime (NUT driver)",
       scaled(r.runtimeLowSeconds, 1)},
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
    for (const Gauge& g : gauges) {
      // This tests whether a value is present, not whether it is nonzero, so a delay of 0 still
      // gets its sample.
      if (g.value) out += Family(g.name, "gauge", g.help).sample(labels, *g.value).text();
    }
  }
  // Outside the answering check, since these counts belong to the program. Every code gets a
  // sample, zeros included, and all share one family because a metric name may have only one HELP
  // and TYPE header.
  Family emergencies("hbxtq_emergencies_total", "counter", "Emergencies the module sent, by code");
  for (int code = 0; code < hbxtq_host::kEmergencyCount; ++code) {
    // A fresh copy for each code, so the code and text labels of earlier rounds do not pile up;
    // the caller's labels come first.
    Labels withCode = labels;
    withCode.emplace_back("code", std::to_string(code));
    withCode.emplace_back("text", hbxtq_host::emergencyText(code));
    emergencies.sample(withCode, static_cast<double>(r.emergencies[code]));
  }
  out += emergencies.text();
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
