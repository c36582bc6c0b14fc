#include "metrics_file.h"

#include <cstdlib>
#include <utility>

#include "hbxtq-monitor/emergency_codes.h"
#include "log.h"

namespace hbxtq_nut {

namespace {

std::optional<long> whole(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::strtol(text.c_str(), nullptr, 10);
}

std::optional<double> decimal(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return std::nullopt;
  return v;
}

std::optional<bool> flag(const std::string& text) {
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

// In milliseconds, as the monitor's events are.
double unixNow() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<double>(ms.count()) / 1000;
}

}  // namespace

MetricsFile::MetricsFile(std::string path, const std::string& section)
    : labels_{{"ups", section}},
      file_(
          std::move(path), [this](double unixSeconds) { return render(unixSeconds); },
          [](const std::string& error) { logMessage(LOG_WARNING, "%s", error.c_str()); }) {}

void MetricsFile::values(const ModuleValues& v, Clock::time_point now) {
  hbxtq_metrics::ModuleReading& r = reading_;
  r.moduleOk = flag(v.hbx);
  r.dcInput = flag(v.dcin);
  r.battery = flag(v.battery);
  r.capacityPercent = whole(v.capacity);
  r.batteryLifePercent = whole(v.batterylife);
  r.batteryMillivolts = whole(v.batteryvoltage);
  r.inputLostDelaySeconds = whole(v.inputlostdelay);
  r.cutoffDelaySeconds = whole(v.cutoffdelay);
  r.temperatureCelsius = decimal(v.temperature);
  r.maxTemperatureCelsius = decimal(v.maxtemperature);
  file_.changed(now);
}

void MetricsFile::event(Clock::time_point now, const std::string& emergency) {
  if (!emergency.empty()) {
    const int code = hbxtq_monitor::emergencyCode(emergency);
    if (code >= 0) ++emergencies_[code];
  }
  reading_.lastEventTime = unixNow();
  file_.changed(now);
}

void MetricsFile::tick(bool fresh, Clock::time_point now) {
  if (fresh != reading_.answering) {
    reading_.answering = fresh;
    file_.changed(now);
  }
  file_.poll(now);
}

std::string MetricsFile::render(double unixSeconds) const {
  hbxtq_metrics::ModuleReading r = reading_;
  for (int code = 0; code < hbxtq_monitor::kEmergencyCount; ++code)
    r.emergencies.push_back({code, hbxtq_monitor::kEmergencies[code], emergencies_[code]});
  return hbxtq_metrics::render(r, labels_) + hbxtq_metrics::writtenAt(unixSeconds, labels_);
}

}  // namespace hbxtq_nut
