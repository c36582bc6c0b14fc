/*
 * Keeps one reading of the module's state and tells the textfile when it has changed. values(),
 * runtime() and the freshness part of tick() mark a change only when something differs, while
 * event() marks one each time. render() turns the reading into text for the textfile's callback.
 */
#include "metrics_file.h"

#include <utility>

#include "HBXTQ/messages.h"
#include "host-support/readings.h"
#include "nut-framework/log.h"

namespace hbxtq_nut {

namespace {

// In milliseconds, as the monitor's events are.
double unixNow() {
  // The cast cuts anything finer than a millisecond: 1500 ms gives 1.5.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(ms.count()) / 1000;
}

}  // namespace

// The callback holds this, so the object has to stay where it was built.
MetricsFile::MetricsFile(std::string path, const std::string& section)
    : labels_{{"ups", section}},
      file_(
          std::move(path), [this](double unixSeconds) { return render(unixSeconds); },
          [](const std::string& error) { logMessage(LOG_WARNING, "%s", error.c_str()); }) {}

void MetricsFile::values(const hbxtq_host::Readings& readings, Clock::time_point now) {
  // Only what the module can mean: a value out of its range is left out.
  if (readings == reading_.values) return;
  reading_.values = readings;
  file_.changed(now);
}

void MetricsFile::runtime(std::optional<long> seconds, std::optional<long> lowSeconds,
                          Clock::time_point now) {
  hbxtq_metrics::ModuleReading& r = reading_;
  if (seconds == r.runtimeSeconds && lowSeconds == r.runtimeLowSeconds) return;
  r.runtimeSeconds = seconds;
  r.runtimeLowSeconds = lowSeconds;
  file_.changed(now);
}

void MetricsFile::event(Clock::time_point now, const std::string& emergency) {
  if (!emergency.empty()) {
    const DOdaCommon::EmergencyRow* row = DOdaCommon::emergencyByText(emergency);
    // A text the table does not know raises no counter, yet the event time below still moves.
    if (row != nullptr) ++reading_.emergencies[row->index()];
  }
  reading_.lastEventTime = unixNow();
  file_.changed(now);
}

void MetricsFile::tick(bool fresh, Clock::time_point now) {
  // Marked before the poll, so that this very turn already knows of the change.
  if (fresh != reading_.answering) {
    reading_.answering = fresh;
    file_.changed(now);
  }
  file_.poll(now);
}

std::string MetricsFile::render(double unixSeconds) const {
  return hbxtq_metrics::render(reading_, labels_) + hbxtq_metrics::writtenAt(unixSeconds, labels_);
}

}  // namespace hbxtq_nut
