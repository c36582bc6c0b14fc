/*
 * Turns the module's readings, emergency texts and accepted settings into NUT variables, leaving
 * the judgement of battery operation, cut-off and runtime to power_. readings_ holds what was last
 * said and published_ what is shown of it. onValues, onEmergency and tick move now_, and the const
 * queries measure against that stored time, not the clock. Those queries work out their answers
 * anew and change nothing, so a caller feeds an event, or calls tick when due() has come, and then
 * reads variables().
 */
#include "ups_state.h"

#include "HBXTQ/messages.h"
#include "host-support/module_values.h"
#include "nut_names.h"

namespace hbxtq_nut {

using hbxtq_host::Value;

void UpsState::onValues(const hbxtq_host::Readings& readings, Clock::time_point now) {
  now_ = now;
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    const hbxtq_host::Reading& reading = readings[row.id];
    // An unknown reading leaves both copies as they were, while power_ still gets the whole set
    // with its unknowns.
    if (!reading.known()) continue;
    readings_[row.id] = reading;
    published_.take(row, reading);
  }
  power_.values(readings, now);
}

void UpsState::connected() {
  readings_ = hbxtq_host::Readings();
  published_ = hbxtq_host::ShownReadings();
  alarms_.clear();
  power_.connected();
}

// A repeated text overwrites its own time, so its quiet cycle starts over. power_ hears every
// text, also those that are no alarm.
void UpsState::onEmergency(const std::string& text, Clock::time_point now) {
  now_ = now;
  power_.emergency(text, now);
  const DOdaCommon::EmergencyRow* row = DOdaCommon::emergencyByText(text);
  // A text the table does not know is kept like the alarms.
  if (row == nullptr || row->alarm) alarms_[text] = now;
}

void UpsState::onSetting(Setting setting, const std::string& value) {
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    // kNone is turned away first, since it would otherwise match every row for which settingOf
    // gives kNone.
    if (setting == Setting::kNone || hbxtq_host::settingOf(row.id) != setting) continue;
    readings_[row.id] = hbxtq_host::readingOf(row, value);
    published_.set(row.id, readings_[row.id]);
    const hbxtq_host::Reading& set = readings_[row.id];
    // A value that is not good is still stored and handed to published_, but power_ is not told of
    // it as a delay.
    if (!set.good()) continue;
    if (row.id == Value::kInputLostDelay) power_.inputLostDelaySet(static_cast<int>(set.number));
    if (row.id == Value::kCutOffDelay) power_.cutOffDelaySet(static_cast<int>(set.number));
  }
}

void UpsState::tick(Clock::time_point now) {
  now_ = now;
  power_.tick(now);
}

UpsState::Clock::time_point UpsState::due() const {
  // The runtime counts down by the second, as does the cut-off delay.
  constexpr std::chrono::milliseconds kCounting{500};
  if (power_.onBattery() || power_.cutOff()) return now_ + kCounting;
  Clock::time_point next = power_.announcementEnds();
  if (power_.charge().rising(now_))
    next = std::min(next, power_.charge().risingEnds());  // CHRG goes
  for (const auto& entry : alarms_) {
    // Strictly less, to match the >= in variables(): at exactly kQuietCycle the alarm is already
    // out of ups.alarm. Entries that ran out stay in alarms_ until connected(), so without this
    // test their past ends would be returned as the next due time.
    if (now_ - entry.second < kQuietCycle) next = std::min(next, entry.second + kQuietCycle);
  }
  return next;
}

bool UpsState::rideThroughTooShort() const {
  return !power_.onBattery() && power_.figures(now_).low;
}

std::string UpsState::lowReason() const {
  if (!lowBattery()) return "";
  const DOdaCommon::kit::RuntimeModel::Figures figures = power_.figures(now_);
  const int charge = power_.charge().agreed();
  if (power_.cutOff())
    return "LB: the cut-off trigger, the output goes off within the cut-off delay";
  // A charge below 0 means none is agreed on yet and must not pass for an empty battery. With
  // lowBatt_ at 20, charges of 18 and 20 give this reason, while 21 goes on to the runtime.
  if (charge >= 0 && charge <= lowBatt_) {
    return "LB: battery.charge " + std::to_string(charge) + " at or below battery.charge.low " +
           std::to_string(lowBatt_);
  }
  const std::string runtime = figures.runtime >= 0 ? std::to_string(figures.runtime) + " s" : "";
  // With cut-off and charge ruled out, LB can only come from figures.low. Off battery that is this
  // case, so the returns after it speak of battery operation.
  if (rideThroughTooShort()) {
    return "LB on line: the ride-through (DC-in lost delay plus cut-off delay) of " + runtime +
           " is at or below runtimelow " + std::to_string(runtimeLow_) +
           " s, so every outage shuts the host down at once";
  }
  if (figures.runtime < 0) return "LB: on battery before the delays are known";
  return "LB: battery.runtime " + runtime + " at or below runtimelow " +
         std::to_string(runtimeLow_) + " s";
}

// Each cause is enough by itself and none is tied here to being on battery, so ups.status can read
// "OL LB". A cause added here needs its own text in lowReason().
bool UpsState::lowBattery() const {
  const int charge = power_.charge().agreed();
  return power_.cutOff() || (charge >= 0 && charge <= lowBatt_) || power_.figures(now_).low;
}

std::vector<std::pair<std::string, std::string>> UpsState::variables() const {
  std::string alarm;
  for (const auto& entry : alarms_) {
    if (now_ - entry.second >= kQuietCycle) continue;
    if (!alarm.empty()) alarm += "; ";
    alarm += entry.first;
  }

  std::vector<std::pair<std::string, std::string>> vars;
  // With no flag, no battery operation and no alarm, ups.status is left out altogether rather than
  // returned as "".
  if (power_.flagKnown() || onBattery() || !alarm.empty()) {
    std::string status = onBattery() ? "OB" : "OL";
    if (lowBattery()) status += " LB";
    const int charge = power_.charge().agreed();
    if (onBattery()) {
      status += " DISCHRG";
    } else if (charge >= 0 && charge < 100 && power_.charge().rising(now_)) {
      status += " CHRG";
    }
    if (!alarm.empty()) status += " ALARM";
    vars.emplace_back(names::kStatus, status);
  }
  vars.emplace_back(names::kAlarm, alarm);

  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    if (row.nut.variable == nullptr) continue;
    if (!published_[row.id].known()) {
      vars.emplace_back(row.nut.variable, "");  // not read (again) yet
      continue;
    }
    // The charge is the capacity the last readings agree on (one low reading
    // is no fall); until readings span the agreement, the one read.
    const int charge = power_.charge().agreed();
    vars.emplace_back(row.nut.variable,
                      row.id != Value::kCapacity ? hbxtq_host::nutText(row, published_[row.id])
                      : charge >= 0              ? std::to_string(charge)
                                                 : hbxtq_host::nutText(row, readings_[row.id]));
  }
  // Told from the module's state: nothing before its DC-input flag.
  const bool told = power_.flagKnown();
  const DOdaCommon::kit::RuntimeModel::Figures figures = power_.figures(now_);
  vars.emplace_back(names::kRuntime,
                    told && figures.runtime >= 0 ? std::to_string(figures.runtime) : "");
  vars.emplace_back(names::kTimerShutdown, told ? std::to_string(figures.timerShutdown) : "");
  return vars;
}

}  // namespace hbxtq_nut
