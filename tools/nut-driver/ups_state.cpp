#include "ups_state.h"

#include <cstdio>
#include <optional>

#include "host-support/emergencies.h"
#include "host-support/module_values.h"
#include "nut_names.h"

namespace hbxtq_nut {

namespace {

enum class Effect { kNone, kOnBattery, kCutOff, kPowerBack };

struct EmergencyRow {
  bool alarm;  // an alarm for ups.alarm, until the module has not repeated it for kQuietCycle
  Effect effect;
};

// By code: < [EMSD0\r] ... [EMSD6\r] (host-support/emergencies.h has the texts).
// The power's own story is OB, LB and the runtime, not an alarm.
constexpr EmergencyRow kEmergencies[hbxtq_host::kEmergencyCount] = {
    /* DC-IN is Losted */ {false, Effect::kOnBattery},
    /* Battery Over Temperature */ {true, Effect::kNone},
    /* Battery Gauge is Lost Connection */ {true, Effect::kNone},
    /* EEPROM Access Fail */ {true, Effect::kNone},
    /* DC-IN is Over Voltage */ {true, Effect::kNone},
    /* The DC-Out Cut-Off trigger */ {false, Effect::kCutOff},
    /* Restores power to HBX-TQ DC-IN */ {false, Effect::kPowerBack},
};

const EmergencyRow& rowOf(const std::string& text) {
  // A text the table does not know is kept like the alarms.
  static constexpr EmergencyRow kOther = {true, Effect::kNone};
  const int code = hbxtq_host::emergencyCode(text);
  return code < 0 ? kOther : kEmergencies[code];
}

// A reading as published: the number when the module can mean it, else "".
std::string published(const ModuleValues& values, hbxtq_host::Reading reading) {
  const std::optional<long> value = hbxtq_host::readingOf(values, reading);
  return value ? std::to_string(*value) : std::string();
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
  const bool wasOnBattery = onBattery();
  values_ = values;
  haveValues_ = true;
  takeDelays();
  const std::optional<long> capacity =
      hbxtq_host::readingOf(values, hbxtq_host::Reading::kCapacity);
  if (capacity) charge_.reading(static_cast<int>(*capacity), now);
  const bool agrees = (announced_ == Announced::kLoss && !flagPresent()) ||
                      (announced_ == Announced::kRestore && flagPresent());
  if (agrees) announced_ = Announced::kNothing;  // the flag takes over
  // A flag an announcement overtook says nothing about the input now.
  if (announced_ == Announced::kNothing) {
    if (wasOnBattery && flagPresent()) cutOff_ = false;
    if (wasOnBattery && flagPresent()) runtime_.powerBack(now);
    runtime_.flag(flagPresent(), now);
  }
  tick(now);
}

void UpsState::onEmergency(const std::string& text, Clock::time_point now) {
  now_ = now;
  const EmergencyRow& row = rowOf(text);
  switch (row.effect) {
    case Effect::kOnBattery:
      announce(Announced::kLoss, now);
      runtime_.lossAnnounced(now);
      break;
    case Effect::kCutOff:
      cutOff_ = true;
      runtime_.cutOffTriggered(now);
      break;
    case Effect::kPowerBack:
      announce(Announced::kRestore, now);
      cutOff_ = false;
      runtime_.powerBack(now);
      break;
    case Effect::kNone:
      break;
  }
  if (row.alarm) alarms_[text] = now;
}

void UpsState::announce(Announced what, Clock::time_point now) {
  // An announcement the flag already shows needs no waiting for it.
  const bool shown = haveValues_ && (what == Announced::kLoss) != flagPresent();
  announced_ = shown ? Announced::kNothing : what;
  announcedAt_ = now;
}

void UpsState::onSetting(Setting setting, const std::string& value) {
  if (setting == Setting::kCutOffDelay) values_.cutoffdelay = value;
  if (setting == Setting::kInputLostDelay) values_.inputlostdelay = value;
  takeDelays();
}

void UpsState::takeDelays() {
  using hbxtq_host::Reading;
  const std::optional<long> inputLost = hbxtq_host::readingOf(values_, Reading::kInputLostDelay);
  const std::optional<long> cutOff = hbxtq_host::readingOf(values_, Reading::kCutOffDelay);
  // A reading out of range leaves the delay the module last said.
  if (inputLost) inputLostDelay_ = static_cast<int>(*inputLost);
  if (cutOff) cutOffDelay_ = static_cast<int>(*cutOff);
  if (inputLostDelay_ > 0 && cutOffDelay_ > 0) runtime_.delays(inputLostDelay_, cutOffDelay_);
}

void UpsState::tick(Clock::time_point now) {
  now_ = now;
  if (announced_ == Announced::kNothing || now - announcedAt_ < kQuietCycle) return;
  // The flag never agreed: it was right all along.
  const Announced was = announced_;
  announced_ = Announced::kNothing;
  if (was == Announced::kLoss) runtime_.powerBack(now);
  if (was == Announced::kRestore && haveValues_) runtime_.flag(flagPresent(), now);
}

bool UpsState::onBattery() const {
  if (announced_ != Announced::kNothing) return announced_ == Announced::kLoss;
  return haveValues_ && !flagPresent();
}

bool UpsState::lowBattery() const {
  const int charge = charge_.agreed();
  return cutOff_ || (charge >= 0 && charge <= lowBatt_) ||
         runtime_.at(now_, onBattery(), charge_).low;
}

std::vector<std::pair<std::string, std::string>> UpsState::variables() const {
  std::string alarm;
  for (const auto& entry : alarms_) {
    if (now_ - entry.second >= kQuietCycle) continue;
    if (!alarm.empty()) alarm += "; ";
    alarm += entry.first;
  }

  std::vector<std::pair<std::string, std::string>> vars;
  if (haveValues_ || onBattery() || !alarm.empty()) {
    std::string status = onBattery() ? "OB" : "OL";
    if (lowBattery()) status += " LB";
    const int charge = charge_.agreed();
    if (onBattery()) {
      status += " DISCHRG";
    } else if (charge >= 0 && charge < 100 && charge_.rising(now_)) {
      status += " CHRG";
    }
    if (!alarm.empty()) status += " ALARM";
    vars.emplace_back(names::kStatus, status);
  }
  vars.emplace_back(names::kAlarm, alarm);
  if (!haveValues_) return vars;

  using hbxtq_host::Reading;
  const RuntimeModel::Figures figures = runtime_.at(now_, onBattery(), charge_);
  const std::string voltage = published(values_, Reading::kBatteryVoltage);
  const std::pair<const char*, std::string> values[] = {
      {names::kFirmware, hbxtq_host::firmwareVersion(values_.fwversion)},
      {names::kCharge, charge_.agreed() >= 0 ? std::to_string(charge_.agreed()) : ""},
      {names::kRuntime, figures.runtime >= 0 ? std::to_string(figures.runtime) : ""},
      {names::kBatteryVoltage, voltage.empty() ? "" : millivoltsToVolts(voltage)},
      {names::kBatteryLife, published(values_, Reading::kBatteryLife)},
      {names::kTemperature, values_.temperature},
      {names::kTemperatureHighest, values_.maxtemperature},
      {names::kCutOffDelay, published(values_, Reading::kCutOffDelay)},
      {names::kTimerShutdown, std::to_string(figures.timerShutdown)},
      {names::kInputLostDelay, published(values_, Reading::kInputLostDelay)},
  };
  for (const auto& value : values) vars.emplace_back(value.first, value.second);
  return vars;
}

}  // namespace hbxtq_nut
