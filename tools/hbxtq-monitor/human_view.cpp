#include "human_view.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hbxtq_monitor {

namespace {

constexpr const char* kRed = "\033[1;31m";
constexpr const char* kYellow = "\033[1;33m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kReset = "\033[0m";
// Before every line of values that are not a module's.
constexpr const char* kSimulatedMark = "[built-in simulator] ";

std::string show(const std::optional<bool>& v, const char* yes, const char* no) {
  return v ? (*v ? yes : no) : "unknown";
}

std::string show(const std::optional<long>& v, const char* unit) {
  return v ? std::to_string(*v) + unit : "unknown";
}

std::string show(const std::optional<double>& v) {
  if (!v) return "unknown";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f C", *v);
  return text;
}

// Rows of the table: the library's key and the value as a person reads it.
std::vector<std::pair<const char*, std::string>> rows(const Status& s) {
  return {
      {"fwversion", s.fwversion ? visible(*s.fwversion) : "unknown"},
      {"hbx", show(s.hbx, "answering", "not answering")},
      {"dcin", show(s.dcin, "present", "lost")},
      {"battery", show(s.battery, "present", "absent")},
      {"inputlostdelay", show(s.inputlostdelay, " s")},
      {"cutoffdelay", show(s.cutoffdelay, " s")},
      {"batterylife", show(s.batterylife, "")},
      {"batteryvoltage", show(s.batteryvoltage, " mV")},  // units as the host guide takes them
      {"maxtemperature", show(s.maxtemperature)},
      {"temperature", show(s.temperature)},
      {"capacity", show(s.capacity, " %")},
  };
}

// "capacity 76 % (was 77 %), temperature 28.35 C (was 28.25 C)"
std::string changes(const Event& e) {
  const auto now = rows(e.status);
  const auto before = rows(e.previous);
  std::string text;
  for (const char* key : e.changed) {
    for (size_t i = 0; i < now.size(); ++i) {
      if (std::string(now[i].first) != key) continue;
      if (!text.empty()) text += ", ";
      text += std::string(key) + " " + now[i].second + " (was " + before[i].second + ")";
    }
  }
  return text;
}

}  // namespace

std::string describe(const Status& status) {
  std::string text;
  for (const auto& [key, value] : rows(status)) {
    if (!text.empty()) text += ", ";
    text += std::string(key) + " " + value;
  }
  return text;
}

HumanView::HumanView(FILE* out, FILE* err) : out_(out), err_(err) {
  const char* noColour = std::getenv("NO_COLOR");
  colour_ = isatty(fileno(out)) == 1 && (noColour == nullptr || *noColour == '\0');
}

void HumanView::line(FILE* to, const Event& event, const char* colour, const std::string& text) {
  const bool paint = colour != nullptr && colour_ && to == out_;
  std::fprintf(to, "%s %s%s%s%s\n", timeOfDay(event.time).c_str(),
               event.simulated ? kSimulatedMark : "", paint ? colour : "", printable(text).c_str(),
               paint ? kReset : "");
  std::fflush(to);
}

void HumanView::emit(const Event& e) {
  switch (e.kind) {
    case Kind::kEmergency:
      line(out_, e, kRed, "EMERGENCY " + std::to_string(e.code) + ": " + visible(e.text));
      break;
    case Kind::kStatus:
      line(out_, e, nullptr, "STATUS: " + (e.whole ? describe(e.status) : changes(e)));
      break;
    case Kind::kConnection:
      line(out_, e, e.state == kLost ? kYellow : (e.state == kBack ? kGreen : nullptr),
           "CONNECTION " + e.state + ": " + e.text);
      break;
    case Kind::kSetting:
      line(out_, e, nullptr, "SETTING " + e.name + " " + std::to_string(e.value) + ": " + e.text);
      break;
    case Kind::kVersion:
      line(out_, e, nullptr,
           "device version: " + visible(e.text) + " (reply \"" + visible(e.reply) + "\")");
      break;
    case Kind::kInfo: {
      line(out_, e, nullptr, "INFO " + e.port + ":");
      for (const auto& [key, value] : rows(e.status))
        std::fprintf(out_, "    %-16s %s\n", key, printable(value).c_str());
      std::fflush(out_);
      break;
    }
    case Kind::kError:
      std::fprintf(err_, "hbxtq-monitor: %s\n", printable(e.text).c_str());
      std::fflush(err_);
      break;
    case Kind::kLog:
      if (e.repeats > 0) {
        std::fprintf(err_, "library: %s ... %ld more in %ld s\n", visible(e.text).c_str(),
                     e.repeats, e.value);
      } else {
        std::fprintf(err_, "library: %s\n", visible(e.text).c_str());
      }
      std::fflush(err_);
      break;
  }
}

}  // namespace hbxtq_monitor
