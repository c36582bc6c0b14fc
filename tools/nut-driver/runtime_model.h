// When the module's output will go off, as a host can know it: from the two
// delays the module holds, its emergencies and its capacity readings.
//
//   input lost     "EMSD0" (or the DC-input flag going to '0')     loss
//   cut-off        "EMSD5", when the input has been lost for the   loss + DC-in lost delay
//   trigger        DC-in lost delay (UVLG)
//   output off     the cut-off delay (UCFG) after the trigger,     trigger + cut-off delay
//                  or earlier when the battery runs empty
//
// Without this a host hears of the end only from the trigger, a cut-off
// delay (5 s) before its power goes: too late for upsmon to shut it down.
// So the driver publishes the time left (battery.runtime) and raises LB
// when that falls to the margin the host needs (battery.runtime.low).
//
// Pure: every call takes the time; nothing reads a clock.
#ifndef HBXTQ_NUT_RUNTIME_MODEL_H
#define HBXTQ_NUT_RUNTIME_MODEL_H

#include <chrono>
#include <deque>
#include <optional>
#include <utility>

namespace hbxtq_nut {

using SteadyTime = std::chrono::steady_clock::time_point;

// The capacity (B22) as the driver may act on it. One bad reading must not
// shut a host down (line noise makes B22:ZZZZ read as 0), so a lower value
// counts only once readings at least kAgreement apart say so; B22 is asked
// every second, so that is at least two of the module's answers. A rise
// counts at once for the published charge, and shows charging only once
// readings kAgreement apart agree on it too.
class ChargeReadings {
 public:
  static constexpr std::chrono::milliseconds kAgreement{1500};
  // How long a rise that readings agree on shows as charging.
  static constexpr std::chrono::seconds kChargingShown{120};

  // A capacity the module reported (0 to 100) and when the driver read it.
  void reading(int percent, SteadyTime at);
  // Forgets what was read (the driver lost the module for good): -1 again.
  void clear();

  // The capacity readings agree on: the highest of the readings that cover
  // the last kAgreement. -1 until the readings span kAgreement.
  int agreed() const { return agreed_; }
  // The capacity rose (readings agreeing) within kChargingShown of `now`.
  bool rising(SteadyTime now) const;

  // On battery: seconds until the capacity reaches 0 at the rate it fell
  // since `since` (the loss), from the moments the agreed capacity stepped
  // down; empty without two such steps.
  std::optional<double> emptyIn(SteadyTime since, SteadyTime now) const;

 private:
  // The last reading at or before the window's start, and every one since.
  std::deque<std::pair<SteadyTime, int>> window_;
  int agreed_ = -1;
  int floor_ = -1;   // the lowest reading of the window
  int lowest_ = -1;  // the lowest agreed value since the last rise
  std::optional<SteadyTime> roseAt_;
  // Each step down to a new lowest agreed value: when the readings that
  // agreed on it began, and the value.
  std::deque<std::pair<SteadyTime, int>> steps_;
};

class RuntimeModel {
 public:
  // A look that shows the input present after a look that showed it lost
  // more than this earlier leaves a gap the loss may lie anywhere in.
  static constexpr std::chrono::seconds kLookGap{3};

  struct Figures {
    int runtime = -1;  // battery.runtime, whole seconds (rounded down); -1: not known
    int timerShutdown =
        -1;            // ups.timer.shutdown: seconds to the output off; -1: no cut-off under way
    bool low = false;  // runtime at or below the margin
  };

  // `margin`: battery.runtime.low, seconds.
  explicit RuntimeModel(int margin) : margin_(margin) {}

  // The module's delays, seconds, in range (3 to 360, 1 to 10).
  void delays(int inputLost, int cutOff);

  // A look at the module's values: the DC-input flag as it reads now.
  void flag(bool present, SteadyTime at);
  // "DC-IN is Losted": the loss is now.
  void lossAnnounced(SteadyTime at);
  // "The DC-Out Cut-Off trigger".
  void cutOffTriggered(SteadyTime at);
  // The input is back ("Restores power to HBX-TQ DC-IN", or the flag): the
  // outage is over.
  void powerBack(SteadyTime at);

  // What to publish at `now`. `onBattery` is the driver's verdict (it also
  // weighs a loss announced that the flag never confirms); `charge` the
  // capacity readings.
  //  - on line: the whole ride-through, DC-in lost delay plus cut-off delay;
  //  - on battery: that ride-through counted from the loss (EMSD0 or the
  //    flag change, whichever came first), or the smaller time to an empty
  //    battery at the rate the capacity falls;
  //  - after the trigger: the cut-off delay counted from it;
  //  - on battery without a known start (the driver started during the
  //    outage, or the loss fell in a gap of its looks): the trigger may come
  //    at any moment, so the cut-off delay alone.
  Figures at(SteadyTime now, bool onBattery, const ChargeReadings& charge) const;

 private:
  const int margin_;
  int inputLost_ = -1;
  int cutOff_ = -1;
  std::optional<SteadyTime> lastPresent_;  // the last look that showed the input
  std::optional<SteadyTime> lossAt_;       // this outage's start, when known
  bool outage_ = false;                    // a loss seen since the input was last present
  SteadyTime outageSeenAt_{};              // when the driver first saw it
  std::optional<SteadyTime> triggerAt_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_RUNTIME_MODEL_H
