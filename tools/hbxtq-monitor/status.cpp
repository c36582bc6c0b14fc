/*
 * Turns the library's text record into a Status whose fields stay empty until their values can be
 * trusted to be the module's, and compares such states. statusOf() needs the ModuleAnswers already
 * updated with the same record. changedValues() and unknownValues() share one list of keys, so
 * both report in the same order.
 */
#include "status.h"

#include <utility>

#include "host-support/module_values.h"

namespace hbxtq_monitor {

using hbxtq_host::Reading;

Status statusOf(const DOdaCommon::hbxtqInfo& values, const hbxtq_host::ModuleAnswers& answers) {
  Status s;
  if (!values.fwversion.empty()) s.fwversion = hbxtq_host::firmwareVersion(values.fwversion);
  // Before that the three flags stay empty, which differs from false.
  if (answers.flagsKnown()) {
    s.hbx = values.hbx == "1";
    s.dcin = values.dcin == "1";
    s.battery = values.battery == "1";
  }
  const std::pair<Reading, std::optional<long>*> numbers[] = {
      {Reading::kInputLostDelay, &s.inputlostdelay},
      {Reading::kCutOffDelay, &s.cutoffdelay},
      {Reading::kBatteryLife, &s.batterylife},
      {Reading::kBatteryVoltage, &s.batteryvoltage},
      {Reading::kCapacity, &s.capacity},
  };
  for (const auto& [reading, shown] : numbers) {
    const auto v = hbxtq_host::wholeNumber(hbxtq_host::textOf(values, reading));
    // A batterylife of 0 stays unknown until the round is complete and is shown as 0 afterwards;
    // 80 is shown at once. Text that yields no number leaves the field empty.
    if (v && (*v != 0 || answers.roundComplete())) *shown = v;
  }
  s.temperature = hbxtq_host::decimalNumber(values.temperature);
  s.maxtemperature = hbxtq_host::decimalNumber(values.maxtemperature);
  return s;
}

namespace {

// Calls `f(key, a's value, b's value)` for each of the eleven values, in the
// document's order.
template <typename F>
void eachValue(const Status& a, const Status& b, F f) {
  // A new field of Status must be added here too, or neither function below will see it.
  f("fwversion", a.fwversion, b.fwversion);
  f("hbx", a.hbx, b.hbx);
  f("dcin", a.dcin, b.dcin);
  f("battery", a.battery, b.battery);
  f("inputlostdelay", a.inputlostdelay, b.inputlostdelay);
  f("cutoffdelay", a.cutoffdelay, b.cutoffdelay);
  f("batterylife", a.batterylife, b.batterylife);
  f("batteryvoltage", a.batteryvoltage, b.batteryvoltage);
  f("maxtemperature", a.maxtemperature, b.maxtemperature);
  f("temperature", a.temperature, b.temperature);
  f("capacity", a.capacity, b.capacity);
}

}  // namespace

std::vector<const char*> changedValues(const Status& before, const Status& after) {
  std::vector<const char*> out;
  eachValue(before, after, [&](const char* key, const auto& x, const auto& y) {
    // Two unknown values are equal; unknown and 0 differ.
    if (x != y) out.push_back(key);
  });
  return out;
}

std::vector<const char*> unknownValues(const Status& status) {
  std::vector<const char*> out;
  // The status is passed twice to reuse the walk, and the second value is ignored.
  eachValue(status, status, [&](const char* key, const auto& x, const auto&) {
    if (!x) out.push_back(key);
  });
  return out;
}

}  // namespace hbxtq_monitor
