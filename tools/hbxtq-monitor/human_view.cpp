#include "human_view.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hbxtq_monitor {

namespace {

// Terminal escape sequences. kReset must follow a coloured text, or the colour would run on into
// the lines after it.
constexpr const char* kRed = "\033[1;31m";
constexpr const char* kYellow = "\033[1;33m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kReset = "\033[0m";
// Before every line of values that are not a module's.
constexpr const char* kSimulatedMark = "[built-in simulator] ";

// A value as a person reads it, in the unit of its row.
std::string show(const hbxtq_host::ValueRow& row, const hbxtq_host::Reading& r) {
  using Worth = hbxtq_host::Reading::Worth;
  switch (r.worth) {
    case Worth::kUnknown:
      return "unknown";
    case Worth::kNoReading:
      return visible(r.text) + " (no reading)";
    case Worth::kOutOfRange:
      return visible(r.text) + " (out of range)";
    case Worth::kGood:
      break;
  }
  switch (row.kind) {
    case hbxtq_host::Kind::kText:
      return visible(r.text);
    case hbxtq_host::Kind::kFlag:
      return r.isSet() ? row.person.set : row.person.clear;
    case hbxtq_host::Kind::kWhole:
      return std::to_string(static_cast<long>(r.number)) + row.person.unit;
    case hbxtq_host::Kind::kDecimal:
      break;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%s", r.number, row.person.unit);
  return text;
}

// Rows of the table: the library's key and the value as a person reads it.
std::vector<std::pair<const char*, std::string>> rows(const Status& s) {
  std::vector<std::pair<const char*, std::string>> out;
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues)
    out.emplace_back(row.key, show(row, s[row.id]));
  return out;
}

// "capacity 76 % (was 77 %), temperature 28.35 C (was 28.25 C)"
std::string changes(const Event& e) {
  const auto now = rows(e.status);
  const auto before = rows(e.previous);
  std::string text;
  for (const char* key : e.changed) {
    // rows gives the same keys in the same order for either status, so index i means the same
    // value in both tables. A row added only under some condition would break the pairing.
    for (size_t i = 0; i < now.size(); ++i) {
      // The std::string makes this a comparison of characters; two const char* would compare
      // addresses.
      if (std::string(now[i].first) != key) continue;
      if (!text.empty()) text += ", ";
      text += std::string(key) + " " + now[i].second + " (was " + before[i].second + ")";
    }
  }
  return text;
}

// " (stale: the module is not answering; values as last heard at 21:08:17.904)"
std::string staleNote(const Event& e) {
  const std::string heard = e.heard == std::chrono::system_clock::time_point{}
                                ? "nothing heard from it"
                                : "values as last heard at " + timeOfDay(e.heard);
  return " (stale: the module is not answering; " + heard + ")";
}

// On battery, what the line changes: "; runtime 118 s". Nothing on line,
// where the runtime is the whole ride-through and stays.
std::string onBattery(const Runtime& r) {
  if (!r.onBattery) return "";
  return "; runtime " + (r.seconds >= 0 ? std::to_string(r.seconds) + " s" : "unknown");
}

}  // namespace

std::string runtimeText(const Runtime& r) {
  const char* where = r.onBattery ? "on battery" : "on line";
  if (r.seconds < 0) return r.onBattery ? std::string("unknown (") + where + ")" : "unknown";
  return std::to_string(r.seconds) + " s (" + where + ")";
}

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
      line(out_, e, kRed,
           "EMERGENCY " + std::to_string(e.code) + ": " + visible(e.text) + onBattery(e.runtime));
      break;
    case Kind::kStatus: {
      // No value changed: the runtime's own line on battery.
      const std::string text = e.whole ? describe(e.status) : changes(e);
      line(out_, e, nullptr,
           "STATUS: " + (text.empty() ? "on battery" : text) + onBattery(e.runtime));
      break;
    }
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
      line(out_, e, nullptr, "INFO " + e.port + (e.stale ? staleNote(e) : "") + ":");
      const std::vector<const char*> unknown = unknownValues(e.status);
      for (const auto& [key, value] : rows(e.status)) {
        // A value not reported is unknown, not stale.
        const bool known = std::none_of(unknown.begin(), unknown.end(), [key = key](const char* u) {
          return !std::strcmp(u, key);
        });
        std::fprintf(out_, "    %-16s %s%s\n", key, printable(value).c_str(),
                     e.stale && known ? " (stale)" : "");
      }
      std::fprintf(out_, "    %-16s %s%s\n", kRuntimeRow, runtimeText(e.runtime).c_str(),
                   e.stale && e.runtime.seconds >= 0 ? " (stale)" : "");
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
