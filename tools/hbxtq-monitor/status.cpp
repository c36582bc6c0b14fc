#include "status.h"

#include <utility>

#include "host-support/module_values.h"

namespace hbxtq_monitor {

using hbxtq_host::Reading;

Status statusOf(const DOdaCommon::hbxtqInfo& values, const hbxtq_host::ModuleAnswers& answers) {
  Status s;
  if (!values.fwversion.empty()) s.fwversion = hbxtq_host::firmwareVersion(values.fwversion);
  if (answers.flagsKnown()) {
    s.hbx = values.hbx == "1";
    s.dcin = values.dcin == "1";
    s.battery = values.battery == "1";
  }
  const std::pair<Reading, std::optional<long>*> numbers[] = {
      {Reading::inputLostDelay, &s.inputlostdelay},
      {Reading::cutOffDelay, &s.cutoffdelay},
      {Reading::batteryLife, &s.batterylife},
      {Reading::batteryVoltage, &s.batteryvoltage},
      {Reading::capacity, &s.capacity},
  };
  for (const auto& [reading, shown] : numbers) {
    const auto v = hbxtq_host::wholeNumber(hbxtq_host::textOf(values, reading));
    if (v && (*v != 0 || answers.roundComplete())) *shown = v;
  }
  s.temperature = hbxtq_host::decimalNumber(values.temperature);
  s.maxtemperature = hbxtq_host::decimalNumber(values.maxtemperature);
  return s;
}

namespace {

template <typename T>
using Member = std::optional<T> Status::*;

template <typename T>
void compare(const char* key, Member<T> member, const Status& a, const Status& b,
             std::vector<const char*>* out) {
  if (a.*member != b.*member) out->push_back(key);
}

}  // namespace

std::vector<const char*> changedValues(const Status& a, const Status& b) {
  std::vector<const char*> out;
  compare("fwversion", &Status::fwversion, a, b, &out);
  compare("hbx", &Status::hbx, a, b, &out);
  compare("dcin", &Status::dcin, a, b, &out);
  compare("battery", &Status::battery, a, b, &out);
  compare("inputlostdelay", &Status::inputlostdelay, a, b, &out);
  compare("cutoffdelay", &Status::cutoffdelay, a, b, &out);
  compare("batterylife", &Status::batterylife, a, b, &out);
  compare("batteryvoltage", &Status::batteryvoltage, a, b, &out);
  compare("maxtemperature", &Status::maxtemperature, a, b, &out);
  compare("temperature", &Status::temperature, a, b, &out);
  compare("capacity", &Status::capacity, a, b, &out);
  return out;
}

}  // namespace hbxtq_monitor
