#include "prom_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace hbxtq_monitor {

namespace {

// A gauge: the module's value scaled to a base unit. Values not reported
// yet are left out, as Prometheus expects of a sample that does not exist.
struct Gauge {
  const char* name;
  const char* help;
  std::optional<double> value;
};

// Divided rather than multiplied by a fraction: 12380 / 1000 is the double
// nearest 12.38, 12380 * 0.001 need not be.
std::optional<double> scaled(const std::optional<long>& v, double divisor) {
  return v ? std::optional<double>(static_cast<double>(*v) / divisor) : std::nullopt;
}

std::optional<double> flag(const std::optional<bool>& v) {
  return v ? std::optional<double>(*v ? 1.0 : 0.0) : std::nullopt;
}

// The fewest digits that read back as the same double: 0.72, not
// 0.71999999999999997.
std::string number(double v) {
  char text[48];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

std::string labelValue(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\\' || *p == '"') out += '\\';
    out += *p;
  }
  return out;
}

}  // namespace

std::string PromFile::render() const {
  const Status& s = status_;
  const Gauge gauges[] = {
      {"hbxtq_module_answering", "1 while the module answers the library's queries, else 0",
       answering_ ? 1.0 : 0.0},
      {"hbxtq_module_ok", "The module's own state flag (USTG, first digit)", flag(s.hbx)},
      {"hbxtq_dc_input_present", "1 while DC input is present (USTG, second digit)", flag(s.dcin)},
      {"hbxtq_battery_present", "1 while the battery is present (USTG, third digit)",
       flag(s.battery)},
      {"hbxtq_capacity_ratio", "Battery capacity (B22, percent) as a ratio",
       scaled(s.capacity, 100)},
      {"hbxtq_battery_life_ratio", "Battery life (B11, percent) as a ratio",
       scaled(s.batterylife, 100)},
      {"hbxtq_battery_voltage_volts", "Battery voltage (B04, millivolts) in volts",
       scaled(s.batteryvoltage, 1000)},
      {"hbxtq_temperature_celsius", "Module temperature", s.temperature},
      {"hbxtq_temperature_max_celsius", "Highest module temperature since the connection",
       s.maxtemperature},
      {"hbxtq_input_lost_delay_seconds", "DC-in lost delay", scaled(s.inputlostdelay, 1)},
      {"hbxtq_cutoff_delay_seconds", "DC-out cut-off delay", scaled(s.cutoffdelay, 1)},
  };
  std::string out;
  for (const Gauge& g : gauges) {
    if (!g.value) continue;
    out += std::string("# HELP ") + g.name + " " + g.help + "\n";
    out += std::string("# TYPE ") + g.name + " gauge\n";
    out += std::string(g.name) + " " + number(*g.value) + "\n";
  }
  out += "# HELP hbxtq_emergencies_total Emergencies the module sent, by code\n";
  out += "# TYPE hbxtq_emergencies_total counter\n";
  for (int code = 0; code < hbxtq_host::kEmergencyCount; ++code) {
    out += "hbxtq_emergencies_total{code=\"" + std::to_string(code) + "\",text=\"" +
           labelValue(hbxtq_host::emergencyText(code)) + "\"} " +
           std::to_string(emergencies_[code]) + "\n";
  }
  if (lastEvent_ > 0) {
    out += "# HELP hbxtq_last_event_timestamp_seconds When the monitor saw the last event\n";
    out += "# TYPE hbxtq_last_event_timestamp_seconds gauge\n";
    out += "hbxtq_last_event_timestamp_seconds " + number(lastEvent_) + "\n";
  }
  return out;
}

bool PromFile::write(std::string* error) {
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // A name the textfile collector ignores (it reads *.prom only).
  std::string temp = dir + (slash == std::string::npos ? "/" : "") + "." + base + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = "cannot create a temporary file beside " + path_ + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = render();
  bool ok = fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  const int savedErrno = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path_.c_str()) == 0) return true;
  *error = "cannot write " + path_ + ": " + std::strerror(ok ? errno : savedErrno);
  (void)unlink(temp.c_str());
  return false;
}

void PromFile::emit(const Event& e) {
  switch (e.kind) {
    case Kind::kStatus:
      status_ = e.status;
      if (e.status.hbx.value_or(false)) answering_ = true;
      break;
    case Kind::kEmergency:
      if (e.code >= 0 && e.code < hbxtq_host::kEmergencyCount) ++emergencies_[e.code];
      break;
    case Kind::kConnection:
      if (e.state == kBack) answering_ = true;
      // Values from before a loss would look current: leave them out.
      if (e.state == kLost) {
        answering_ = false;
        status_ = Status();
      }
      break;
    default:
      return;
  }
  lastEvent_ = epochSeconds(e.time);
  std::string error;
  if (write(&error)) {
    failed_ = false;
  } else if (!failed_) {
    failed_ = true;
    std::fprintf(stderr, "hbxtq-monitor: %s\n", error.c_str());
  }
}

}  // namespace hbxtq_monitor
