#include "ups_state.h"

#include <cstdio>
#include <optional>

#include "host-support/emergencies.h"
#include "host-support/module_values.h"
#include "nut_names.h"

namespace hbxtq_nut {

namespace {

enum class Lasts {
  whileOnBattery,  // until the module is back on DC input
  untilPowerBack,  // until DC input comes back (a restore, or the flag rising)
  quietCycle,      // until the module has not sent it for kQuietCycle
  notAnAlarm,
};

enum class Effect { none, onBattery, cutOff, powerBack };

struct EmergencyRow {
  Lasts lasts;
  Effect effect;
};

// By code: < [EMSD0\r] ... [EMSD6\r] (host-support/emergencies.h has the texts).
constexpr EmergencyRow kEmergencies[hbxtq_host::kEmergencyCount] = {
    /* DC-IN is Losted */ {Lasts::whileOnBattery, Effect::onBattery},
    /* Battery Over Temperature */ {Lasts::quietCycle, Effect::none},
    /* Battery Gauge is Lost Connection */ {Lasts::quietCycle, Effect::none},
    /* EEPROM Access Fail */ {Lasts::quietCycle, Effect::none},
    /* DC-IN is Over Voltage */ {Lasts::quietCycle, Effect::none},
    /* The DC-Out Cut-Off trigger */ {Lasts::untilPowerBack, Effect::cutOff},
    /* Restores power to HBX-TQ DC-IN */ {Lasts::notAnAlarm, Effect::powerBack},
};

const EmergencyRow& rowOf(const std::string& text) {
  // A text the table does not know is kept like the passing alarms.
  static constexpr EmergencyRow kOther = {Lasts::quietCycle, Effect::none};
  const int code = hbxtq_host::emergencyCode(text);
  return code < 0 ? kOther : kEmergencies[code];
}

}  // namespace

std::string millivoltsToVolts(const std::string& millivolts) {
  const std::optional<long> number = hbxtq_host::wholeNumber(millivolts);
  if (!number) return "";
  const long mv = *number;
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%03ld", mv / 1000, mv % 1000);
  std::string volts = text;
  if (volts.back() == '0') volts.pop_back();
  return volts;
}

void UpsState::onValues(const ModuleValues& values, Clock::time_point now) {
  now_ = now;
  const bool wasOnFlagBattery = haveValues_ && values_.dcin != "1";
  values_ = values;
  haveValues_ = true;
  if (values.dcin != "1") {
    lossAnnounced_ = false;  // the flag agrees and takes over
  } else if (wasOnFlagBattery) {
    powerBack();
  }
  tick(now);
}

void UpsState::onEmergency(const std::string& text, Clock::time_point now) {
  now_ = now;
  const EmergencyRow& row = rowOf(text);
  switch (row.effect) {
    case Effect::onBattery:
      lossAnnounced_ = true;
      lossAt_ = now;
      break;
    case Effect::cutOff:
      cutOff_ = true;
      break;
    case Effect::powerBack:
      powerBack();
      break;
    case Effect::none:
      break;
  }
  if (row.lasts != Lasts::notAnAlarm) alarms_[text] = now;
}

void UpsState::onSetting(Setting setting, const std::string& value) {
  if (setting == Setting::cutOffDelay) values_.cutoffdelay = value;
  if (setting == Setting::inputLostDelay) values_.inputlostdelay = value;
}

void UpsState::tick(Clock::time_point now) {
  now_ = now;
  if (lossAnnounced_ && haveValues_ && values_.dcin == "1" && now - lossAt_ >= kQuietCycle) {
    lossAnnounced_ = false;
  }
}

void UpsState::powerBack() {
  lossAnnounced_ = false;
  cutOff_ = false;
  for (auto it = alarms_.begin(); it != alarms_.end();) {
    const Lasts lasts = rowOf(it->first).lasts;
    const bool ends = lasts == Lasts::whileOnBattery || lasts == Lasts::untilPowerBack;
    it = ends ? alarms_.erase(it) : std::next(it);
  }
}

bool UpsState::onBattery() const { return lossAnnounced_ || (haveValues_ && values_.dcin != "1"); }

bool UpsState::lowBattery() const {
  if (cutOff_) return true;
  const std::optional<long> charge = hbxtq_host::wholeNumber(values_.capacity);
  return haveValues_ && charge && *charge <= lowBatt_;
}

std::vector<std::pair<std::string, std::string>> UpsState::variables() const {
  std::string alarm;
  for (const auto& entry : alarms_) {
    const Lasts lasts = rowOf(entry.first).lasts;
    const bool active = (lasts == Lasts::whileOnBattery && onBattery()) ||
                        (lasts == Lasts::untilPowerBack && cutOff_) ||
                        (lasts == Lasts::quietCycle && now_ - entry.second < kQuietCycle);
    if (!active) continue;
    if (!alarm.empty()) alarm += "; ";
    alarm += entry.first;
  }

  std::vector<std::pair<std::string, std::string>> vars;
  if (haveValues_ || onBattery() || !alarm.empty()) {
    std::string status = onBattery() ? "OB" : "OL";
    if (lowBattery()) status += " LB";
    if (!alarm.empty()) status += " ALARM";
    vars.emplace_back(names::kStatus, status);
  }
  vars.emplace_back(names::kAlarm, alarm);
  if (!haveValues_) return vars;

  const std::pair<const char*, std::string> values[] = {
      {names::kFirmware, hbxtq_host::firmwareVersion(values_.fwversion)},
      {names::kCharge, values_.capacity},
      {names::kBatteryVoltage, millivoltsToVolts(values_.batteryvoltage)},
      {names::kBatteryLife, values_.batterylife},
      {names::kTemperature, values_.temperature},
      {names::kTemperatureHighest, values_.maxtemperature},
      {names::kCutOffDelay, values_.cutoffdelay},
      {names::kInputLostDelay, values_.inputlostdelay},
  };
  for (const auto& value : values) {
    if (!value.second.empty()) vars.emplace_back(value.first, value.second);
  }
  return vars;
}

}  // namespace hbxtq_nut
