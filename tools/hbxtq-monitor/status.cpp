#include "status.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

namespace hbxtq_monitor {

namespace {

using Field = std::string RawValues::*;

// Key of the document and where it goes, in the document's order.
constexpr std::pair<const char*, Field> kFields[] = {
    {"fwversion", &RawValues::fwversion},
    {"hbx", &RawValues::hbx},
    {"dcin", &RawValues::dcin},
    {"battery", &RawValues::battery},
    {"inputlostdelay", &RawValues::inputlostdelay},
    {"cutoffdelay", &RawValues::cutoffdelay},
    {"batterylife", &RawValues::batterylife},
    {"batteryvoltage", &RawValues::batteryvoltage},
    {"maxtemperature", &RawValues::maxtemperature},
    {"temperature", &RawValues::temperature},
    {"capacity", &RawValues::capacity},
};

std::optional<long> wholeNumber(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return std::nullopt;
  return v;
}

std::optional<double> decimal(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return std::nullopt;
  return v;
}

}  // namespace

bool parseDocument(const std::string& text, RawValues* out, std::string* error) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  for (const auto& [key, field] : kFields) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) {
      *error = std::string("no text for \"") + key + "\"";
      return false;
    }
    out->*field = it->get<std::string>();
  }
  return true;
}

RawValues fromInfo(const DOdaCommon::hbxtqInfo& i) {
  return {i.fwversion,      i.hbx,         i.dcin,        i.battery,
          i.inputlostdelay, i.cutoffdelay, i.batterylife, i.batteryvoltage,
          i.maxtemperature, i.temperature, i.capacity};
}

void StatusTracker::versionSeen(Clock::time_point now) {
  if (!versionAt_) versionAt_ = now;
}

Status StatusTracker::update(const RawValues& raw, Clock::time_point now) {
  Status s;
  std::string version = raw.fwversion;
  while (!version.empty() && (version.back() == '\r' || version.back() == '\n')) version.pop_back();
  if (!raw.fwversion.empty()) {
    versionSeen(now);
    s.fwversion = version;
  }
  if (versionAt_ && now - *versionAt_ >= kPollingCycle) roundComplete_ = true;
  if (raw.hbx == "1" || raw.dcin == "1" || raw.battery == "1") flagsKnown_ = true;
  if (flagsKnown_) {
    s.hbx = raw.hbx == "1";
    s.dcin = raw.dcin == "1";
    s.battery = raw.battery == "1";
  }
  const std::pair<const std::string*, std::optional<long>*> numbers[] = {
      {&raw.inputlostdelay, &s.inputlostdelay},
      {&raw.cutoffdelay, &s.cutoffdelay},
      {&raw.batterylife, &s.batterylife},
      {&raw.batteryvoltage, &s.batteryvoltage},
      {&raw.capacity, &s.capacity},
  };
  for (const auto& [text, value] : numbers) {
    const auto v = wholeNumber(*text);
    if (v && (*v != 0 || roundComplete_)) *value = v;
  }
  s.temperature = decimal(raw.temperature);
  s.maxtemperature = decimal(raw.maxtemperature);
  return s;
}

}  // namespace hbxtq_monitor
