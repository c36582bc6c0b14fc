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

}  // namespace hbxtq_monitor
