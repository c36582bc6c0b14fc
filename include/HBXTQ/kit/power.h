// The DC power's story as a host tells it, from what the library hands over:
// on line or on battery, the cut-off under way, the capacity readings agree
// on, and the time left before the output goes off (HBXTQ/kit/runtime.h).
//
//   EMSD0 -> "DC-IN is Losted"   on battery at once; the runtime counts down from the loss
//   USTG:101 (DC input gone)     on battery (the flag says it a second later, or alone)
//   EMSD5 (cut-off trigger)      the cut-off delay counts down
//   EMSD6 -> "Restores ..."      on line at once
//   a start during an outage     on battery, and the trigger may come any moment: the
//                                runtime is the cut-off delay alone
//
// An announcement (EMSD0, EMSD6) rules until the DC-input flag agrees, or
// for a polling cycle when the flag never does (the flag was right all
// along). Only values the module has reported count: feed it
// knownReadings (HBXTQ/kit/answers.h), so that the record's start values
// ("dcin" 0, delays 0, capacity 0) are never read as "DC input lost" and
// "0 s left".
//
// This is what the NUT driver publishes (ups.status OB, battery.runtime,
// ups.timer.shutdown, battery.charge) and the monitor shows.
//
// Pure: every call takes the time. Part of the host kit (HBXTQ/kit.h):
// inline functions only. Not thread-safe: one thread of the host feeds it.
#ifndef HBXTQ_KIT_POWER_H
#define HBXTQ_KIT_POWER_H

#include <chrono>
#include <optional>
#include <string>

#include "HBXTQ/kit/clock.h"
#include "HBXTQ/kit/readings.h"
#include "HBXTQ/kit/runtime.h"
#include "HBXTQ/kit/values.h"
#include "HBXTQ/limits.h"
#include "HBXTQ/messages.h"

namespace DOdaCommon {
namespace kit {

class PowerState {
 public:
  // How long an announcement waits for the DC-input flag to agree.
  static constexpr std::chrono::seconds kAnnouncementRules = kPollingCycle;

  // `margin`: the seconds the host needs to shut down; Figures::low from there on.
  explicit PowerState(int margin) : runtime_(margin) {}

  // A look at the module's values (a document or a record): only the known
  // ones count, the unknown ones are left as they were.
  void values(const Readings& readings, Clock::time_point now) {
    const bool wasOnBattery = onBattery();
    const Reading& dcin = readings[Value::kDcIn];
    if (dcin.good()) present_ = dcin.isSet();
    const Reading& inputLost = readings[Value::kInputLostDelay];
    const Reading& cutOff = readings[Value::kCutOffDelay];
    // A reading out of range leaves the delay the module last said.
    if (inputLost.good()) inputLostDelay_ = static_cast<int>(inputLost.number);
    if (cutOff.good()) cutOffDelay_ = static_cast<int>(cutOff.number);
    takeDelays();
    const Reading& capacity = readings[Value::kCapacity];
    if (capacity.good()) charge_.reading(static_cast<int>(capacity.number), now);
    // Only a flag this look read: one remembered from an earlier look says
    // nothing of the input now, and must not make it "present" again.
    if (dcin.good()) {
      const bool agrees = (announced_ == Announced::kLoss && !*present_) ||
                          (announced_ == Announced::kRestore && *present_);
      if (agrees) announced_ = Announced::kNothing;  // the flag takes over
      // A flag an announcement overtook says nothing about the input now.
      if (announced_ == Announced::kNothing) {
        if (wasOnBattery && *present_) cutOff_ = false;
        if (wasOnBattery && *present_) runtime_.powerBack(now);
        runtime_.flag(*present_, now);
      }
    }
    tick(now);
  }

  // The text of a CB_EMERGENCY event; those of no power effect change nothing.
  void emergency(const std::string& text, Clock::time_point now) {
    const EmergencyRow* row = emergencyByText(text);
    switch (row == nullptr ? PowerEffect::kNone : row->effect) {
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
  }

  // A new connection (a new device object): nothing the last one read is
  // the module's now, whichever module is there; what it saw of the input
  // stays (the last moment it was present, when an outage began), so that
  // a loss found at the return counts from then, never later.
  void connected() {
    present_.reset();
    announced_ = Announced::kNothing;
    cutOff_ = false;
    inputLostDelay_ = cutOffDelay_ = -1;
    charge_.clear();
    runtime_.newConnection();
  }

  // A delay setting the module accepted ("OK"): it holds until the module
  // reports the delay.
  void inputLostDelaySet(int seconds) {
    if (kInputLostDelayRange.contains(seconds)) inputLostDelay_ = seconds;
    takeDelays();
  }
  void cutOffDelaySet(int seconds) {
    if (kCutOffDelayRange.contains(seconds)) cutOffDelay_ = seconds;
    takeDelays();
  }

  // Lets an announcement the flag never agreed with run out.
  void tick(Clock::time_point now) {
    if (announced_ == Announced::kNothing || now - announcedAt_ < kAnnouncementRules) return;
    // The flag never agreed: it was right all along.
    const Announced was = announced_;
    announced_ = Announced::kNothing;
    if (was == Announced::kLoss) runtime_.powerBack(now);
    if (was == Announced::kRestore && present_) runtime_.flag(*present_, now);
  }

  // ---- What that tells ---------------------------------------------------
  // Whether anything is known of the power: the flag, or an announcement.
  bool known() const { return flagKnown() || announced_ != Announced::kNothing; }
  // Whether the module has reported its DC-input flag.
  bool flagKnown() const { return present_.has_value(); }
  bool onBattery() const {
    if (announced_ != Announced::kNothing) return announced_ == Announced::kLoss;
    return present_ && !*present_;
  }
  // When an announcement the flag has not agreed with runs out (tick); max
  // without one.
  Clock::time_point announcementEnds() const {
    return announced_ == Announced::kNothing ? Clock::time_point::max()
                                             : announcedAt_ + kAnnouncementRules;
  }
  // From the cut-off trigger until DC input comes back.
  bool cutOff() const { return cutOff_; }
  // The capacity readings (agreed, rising, the time to empty).
  const ChargeReadings& charge() const { return charge_; }
  // The time left, and whether it is at the margin.
  RuntimeModel::Figures figures(Clock::time_point now) const {
    return runtime_.at(now, onBattery(), charge_);
  }

 private:
  enum class Announced { kNothing, kLoss, kRestore };

  void announce(Announced what, Clock::time_point now) {
    // An announcement the flag already shows needs no waiting for it.
    const bool shown = present_ && (what == Announced::kLoss) != *present_;
    announced_ = shown ? Announced::kNothing : what;
    announcedAt_ = now;
  }
  void takeDelays() {
    if (inputLostDelay_ > 0 && cutOffDelay_ > 0) runtime_.delays(inputLostDelay_, cutOffDelay_);
  }

  std::optional<bool> present_;  // the DC-input flag, once the module reported it
  // What the module announced (EMSD0: lost, EMSD6: back) before its
  // DC-input flag could say it.
  Announced announced_ = Announced::kNothing;
  Clock::time_point announcedAt_{};
  bool cutOff_ = false;
  // The delays the module last said in range (or a setting it accepted); -1 before.
  int inputLostDelay_ = -1;
  int cutOffDelay_ = -1;
  ChargeReadings charge_;
  RuntimeModel runtime_;
};

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_POWER_H
