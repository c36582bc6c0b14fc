#include "ups_state.h"

#include "HBXTQ/messages.h"
#include "host-support/module_values.h"
#include "nut_names.h"

namespace hbxtq_nut {

namespace {

using DOdaCommon::PowerEffect;
using hbxtq_host::Value;

// What the driver makes of an emergency: its row in the library's table; a
// text the table does not know is kept like the alarms.
struct Effect {
  bool alarm;  // for ups.alarm, until the module has not repeated it for kQuietCycle
  PowerEffect power;
};

Effect effectOf(const std::string& text) {
  const DOdaCommon::EmergencyRow* row = DOdaCommon::emergencyByText(text);
  return row == nullptr ? Effect{true, PowerEffect::kNone} : Effect{row->alarm, row->effect};
}

}  // namespace

void UpsState::onValues(const ModuleValues& values, Clock::time_point now) {
  now_ = now;
  const bool wasOnBattery = onBattery();
  readings_ = hbxtq_host::readingsOf(values);
  haveValues_ = true;
  takeDelays();
  const hbxtq_host::Reading& capacity = readings_[Value::kCapacity];
  if (capacity.good()) charge_.reading(static_cast<int>(capacity.number), now);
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
  const Effect effect = effectOf(text);
  switch (effect.power) {
    case PowerEffect::kInputLost:
      announce(Announced::kLoss, now);
      runtime_.lossAnnounced(now);
      break;
    case PowerEffect::kCutOff:
      cutOff_ = true;
      runtime_.cutOffTriggered(now);
      break;
    case PowerEffect::kInputBack:
      announce(Announced::kRestore, now);
      cutOff_ = false;
      runtime_.powerBack(now);
      break;
    case PowerEffect::kNone:
      break;
  }
  if (effect.alarm) alarms_[text] = now;
}

void UpsState::announce(Announced what, Clock::time_point now) {
  // An announcement the flag already shows needs no waiting for it.
  const bool shown = haveValues_ && (what == Announced::kLoss) != flagPresent();
  announced_ = shown ? Announced::kNothing : what;
  announcedAt_ = now;
}

void UpsState::onSetting(Setting setting, const std::string& value) {
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    if (setting != Setting::kNone && row.nut.setting == setting)
      readings_[row.id] = hbxtq_host::readingOf(row, value);
  }
  takeDelays();
}

void UpsState::takeDelays() {
  const hbxtq_host::Reading& inputLost = readings_[Value::kInputLostDelay];
  const hbxtq_host::Reading& cutOff = readings_[Value::kCutOffDelay];
  // A reading out of range leaves the delay the module last said.
  if (inputLost.good()) inputLostDelay_ = static_cast<int>(inputLost.number);
  if (cutOff.good()) cutOffDelay_ = static_cast<int>(cutOff.number);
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

  const RuntimeModel::Figures figures = runtime_.at(now_, onBattery(), charge_);
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    if (row.nut.variable == nullptr) continue;
    // The charge is the capacity the last readings agree on, not each one.
    const int charge = charge_.agreed();
    vars.emplace_back(row.nut.variable, row.id != Value::kCapacity
                                            ? hbxtq_host::nutText(row, readings_[row.id])
                                        : charge >= 0 ? std::to_string(charge)
                                                      : "");
  }
  vars.emplace_back(names::kRuntime, figures.runtime >= 0 ? std::to_string(figures.runtime) : "");
  vars.emplace_back(names::kTimerShutdown, std::to_string(figures.timerShutdown));
  return vars;
}

}  // namespace hbxtq_nut
