#include "physical_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "HBXTQ/messages.h"

namespace hbxtq_sim {

namespace {

constexpr double kMaxStep = 0.25;  // seconds of model time per step
constexpr double kMinStep = 1e-6;
constexpr double kLag = 20;                 // seconds the module takes to follow its surroundings
constexpr double kDischargeHeat = 40;       // tenths of a kelvin above ambient while on battery
constexpr double kDriftAmplitude = 3;       // tenths of a kelvin, so a host sees readings move
constexpr double kDriftPeriod = 40;         // seconds
constexpr double kHotHysteresis = 20;       // tenths of a kelvin below the threshold re-arms EMSD1
constexpr double kEmptyMillivolts = 11000;  // battery voltage at 0 %
constexpr double kMillivoltsPerPercent = 20;
constexpr double kPi = 3.14159265358979323846;

// Payloads are read as hexadecimal: "0BB8" gives 3000. The fallback covers a missing or empty
// reply only; text without a leading hex digit gives 0.
double payloadNumber(const ModuleSim& module, const char* tag, double fallback) {
  std::string payload;
  if (!module.reply(tag, &payload) || payload.empty()) return fallback;
  return static_cast<double>(std::strtoul(payload.c_str(), nullptr, 16));
}

}  // namespace

// The first test also keeps a ramp of 0 seconds from dividing by zero. From 3000 to 3400 over 20
// seconds, 5 seconds in, gives 3000 + 400 * 5 / 20 = 3100.
double PhysicalModel::Ramp::value() const {
  if (over <= 0 || done >= over) return to;
  return from + (to - from) * done / over;
}

void PhysicalModel::Ramp::start(double now, double target, double seconds) {
  from = now;
  to = target;
  over = seconds;
  done = 0;
}

PhysicalModel::PhysicalModel(ModuleSim& module, Say say) : module_(module), say_(std::move(say)) {
  moduleTemperature_ = payloadNumber(module, "B03", 3000);
  ambient_.start(moduleTemperature_, moduleTemperature_, 0);
  capacity_ = std::min(100.0, payloadNumber(module, "B22", 80));
  batteryLife_ = static_cast<unsigned>(payloadNumber(module, "B11", 100));
  std::string flags;
  if (module.reply("USTG", &flags) && flags.size() >= 3) {
    moduleFlag_ = flags[0];
    dcInput_ = flags[1] == '1';
    batteryFlag_ = flags[2];
  }
  publish();
}

unsigned PhysicalModel::millivolts() const {
  // At 80 % this is 11000 + 20 * 80 = 12600.
  return static_cast<unsigned>(std::lround(kEmptyMillivolts + kMillivoltsPerPercent * capacity_));
}

unsigned PhysicalModel::temperature() const {
  // Drift is added on the way out and never stored, so it cannot build up in moduleTemperature_.
  const double drift = kDriftAmplitude * std::sin(2 * kPi * clock_ / kDriftPeriod);
  return static_cast<unsigned>(std::lround(moduleTemperature_ + drift));
}

void PhysicalModel::advance(double seconds) {
  while (seconds > 0) {
    // A step ends where the model does something unasked, so a delay ends
    // on time; it lasts a microsecond at least, so the clock always moves.
    const double dt = std::min({seconds, kMaxStep, std::max(nextChange(), kMinStep)});
    step(dt);
    seconds -= dt;
  }
  publish();
}

double PhysicalModel::nextChange() const {
  double next = kNever;
  if (!dcInput_ && outputOn_) {
    if (dischargeRate_ > 0) next = std::min(next, capacity_ / dischargeRate_);
    if (!triggered_) {
      // A delay may have been shortened to less than has already passed; max() turns that into 0,
      // due now.
      next = std::min(next, std::max(0.0, module_.inputLostDelay() - lostFor_));
    } else {
      next = std::min(next, std::max(0.0, module_.cutOffDelay() - sinceTrigger_));
    }
  }
  // Where the temperature can go without a step: between where it is and
  // where it is heading, the drift either side. Only if that range holds
  // the threshold (or the cool-down mark) must the model be watched.
  const double heat = !dcInput_ && outputOn_ ? kDischargeHeat : 0;
  const double ambientNow = ambient_.value() + heat;
  const double ambientEnd = ambient_.to + heat;
  double low = std::min({moduleTemperature_, ambientNow, ambientEnd});
  double high = std::max({moduleTemperature_, ambientNow, ambientEnd});
  if (forcing_) {
    low = std::min(low, forced_.to);
    high = std::max(high, forced_.to);
  }
  low -= kDriftAmplitude;
  high += kDriftAmplitude;
  const bool crossing = hot_ ? low < hotThreshold_ - kHotHysteresis : high >= hotThreshold_;
  // The range shows that a crossing is possible, not when, so the caller looks again after one
  // step.
  if (crossing) next = std::min(next, kMaxStep);
  return next;
}

void PhysicalModel::step(double dt) {
  clock_ += dt;
  const bool onBattery = !dcInput_ && outputOn_;

  ambient_.advance(dt);
  if (forcing_) {
    forced_.advance(dt);
    moduleTemperature_ = forced_.value();
    forcing_ = forced_.done < forced_.over;
  } else {
    const double target = ambient_.value() + (onBattery ? kDischargeHeat : 0);
    moduleTemperature_ += (target - moduleTemperature_) * std::min(1.0, dt / kLag);
  }
  const double now = temperature();
  if (!hot_ && now >= hotThreshold_) {
    hot_ = true;
    say("temperature " + std::to_string(static_cast<unsigned>(now)) +
        " reached the threshold: EMSD1");
    emergency(DOdaCommon::kEmergencyOverTemperature);
  } else if (hot_ && now < hotThreshold_ - kHotHysteresis) {
    hot_ = false;
    say("temperature " + std::to_string(static_cast<unsigned>(now)) + " is below the threshold");
  }

  if (dcInput_) {
    capacity_ = std::min(100.0, capacity_ + chargeRate_ * dt);
    return;
  }
  if (onBattery) {
    capacity_ = std::max(0.0, capacity_ - dischargeRate_ * dt);
    if (capacity_ <= 0) {
      outputOn_ = false;
      updateSilence();
      say("battery empty: output off, silent until the DC input returns");
      return;
    }
  }
  lostFor_ += dt;
  // The cut-off delay counts from the trigger on, not within its step.
  if (triggered_ && outputOn_) {
    sinceTrigger_ += dt;
    if (sinceTrigger_ >= module_.cutOffDelay()) {
      outputOn_ = false;
      updateSilence();
      say("cut-off delay passed: output off, silent until the DC input returns");
    }
  } else if (!triggered_ && lostFor_ >= module_.inputLostDelay()) {
    triggered_ = true;
    say("DC input still lost after the DC-in lost delay: cut-off trigger, EMSD5");
    emergency(DOdaCommon::kEmergencyCutOff);
  }
}

void PhysicalModel::cutInput() {
  if (!dcInput_) return;
  dcInput_ = false;
  lostFor_ = 0;
  triggered_ = false;
  sinceTrigger_ = 0;
  publish();
  say("DC input lost: USTG flag '0', EMSD0");
  emergency(DOdaCommon::kEmergencyInputLost);
}

void PhysicalModel::restoreInput() {
  if (dcInput_) return;
  dcInput_ = true;
  if (!outputOn_) {
    outputOn_ = true;
    updateSilence();
    say("output on again");
  }
  say("DC input back: EMSD6, USTG flag '1'");
  emergency(DOdaCommon::kEmergencyInputBack);
  publish();
}

void PhysicalModel::setTemperature(double tenthsKelvin, double over) {
  // Both ramps end at the same target: without this one the module would slide back to the old
  // surroundings once the forced ramp is over.
  ambient_.start(ambient_.value(), tenthsKelvin, over);
  forced_.start(moduleTemperature_, tenthsKelvin, over);
  forcing_ = over > 0;
  if (!forcing_) moduleTemperature_ = tenthsKelvin;
  publish();
}

void PhysicalModel::setAmbient(double tenthsKelvin, double over) {
  ambient_.start(ambient_.value(), tenthsKelvin, over);
}

void PhysicalModel::setCapacity(double percent) {
  capacity_ = percent;
  publish();
}

void PhysicalModel::setBatteryLife(unsigned value) {
  batteryLife_ = value;
  publish();
}

void PhysicalModel::emergency(char code) {
  if (!outputOn_ || silent_) {
    say(std::string("EMSD") + code + " not sent: the module is silent");
    return;
  }
  module_.sendEmergency(code);
}

void PhysicalModel::setSilent(bool on) {
  silent_ = on;
  updateSilence();
}

// Two causes of silence are joined here: ending the one set by setSilent() cannot wake a module
// whose output is off, and returning power cannot wake one told to be silent.
void PhysicalModel::updateSilence() { module_.silent(silent_ || !outputOn_); }

void PhysicalModel::publish() {
  module_.setFlags(std::string{moduleFlag_, dcInput_ ? '1' : '0', batteryFlag_});
  module_.setCapacity(static_cast<uint16_t>(std::lround(capacity_)));
  module_.setBatteryVoltage(static_cast<uint16_t>(millivolts()));
  module_.setBatteryLife(static_cast<uint16_t>(batteryLife_));
  module_.setTemperature(static_cast<uint16_t>(temperature()));
}

}  // namespace hbxtq_sim
