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
// delay (5 s) before its power goes: too late to shut down. And the delays
// alone are wrong when the battery empties first: in a power cut with a
// fast discharge the time left fell from 120 s to 76 s while the delays
// still said 122. So the model takes the smaller of the two.
// The NUT driver publishes its figures as battery.runtime and
// ups.timer.shutdown; the monitor shows them; a host shuts down by them.
// HBXTQ/kit/power.h feeds the model from the library's events and records.
//
// Pure: every call takes the time; nothing reads a clock. The times are of
// one steady clock (kit::Clock) and never go back; a time earlier than one
// given before counts as no time passed, so the figures never exceed the
// ride-through and the cut-off delay. Part of the host kit (HBXTQ/kit.h):
// inline functions only.
#ifndef HBXTQ_KIT_RUNTIME_H
#define HBXTQ_KIT_RUNTIME_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "HBXTQ/kit/clock.h"

namespace DOdaCommon {
namespace kit {

namespace detail {

inline double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The seconds since `from`: none when `to` is earlier, as it can be only
// with a clock that went back (the kit assumes a steady one). An elapsed
// time below 0 would give more time left than the ride-through.
inline double elapsed(Clock::time_point from, Clock::time_point to) {
  return std::max(0.0, secondsBetween(from, to));
}

inline int wholeSeconds(double seconds) {
  return static_cast<int>(std::floor(std::max(0.0, seconds)));
}

}  // namespace detail

// The capacity (B22) as a host may act on it. One bad reading must not shut
// a host down (line noise makes B22:ZZZZ read as 0), so a lower value counts
// only once readings at least kAgreement apart say so; B22 is asked every
// second, so that is at least two of the module's answers. A rise counts at
// once for the charge shown, and shows charging only once readings
// kAgreement apart agree on it too.
class ChargeReadings {
 public:
  static constexpr std::chrono::milliseconds kAgreement{1500};
  // How long a rise that readings agree on shows as charging.
  static constexpr std::chrono::seconds kChargingShown{120};

  // A capacity the module reported (0 to 100) and when the host read it.
  void reading(int percent, Clock::time_point at) {
    if (percent < 0 || percent > 100) return;
    window_.emplace_back(at, percent);
    const Clock::time_point start = at - kAgreement;
    while (window_.size() >= 2 && window_[1].first <= start) window_.pop_front();
    if (window_.front().first > start) return;  // the readings do not span kAgreement yet

    int high = window_.front().second;
    int low = high;
    Clock::time_point highRead = window_.front().first;  // the value stepped to was read then
    for (const auto& r : window_) {
      if (r.second > high) highRead = r.first;
      high = std::max(high, r.second);
      low = std::min(low, r.second);
    }
    if (floor_ >= 0 && low > floor_) {
      roseAt_ = at;
      steps_.clear();  // charged since: a later discharge starts afresh
      lowest_ = high;
    } else if (lowest_ < 0 || high < lowest_) {
      if (lowest_ >= 0) steps_.emplace_back(highRead, high);
      if (steps_.size() > kMaxSteps) steps_.pop_front();
      lowest_ = high;
    }
    agreed_ = high;
    floor_ = low;
  }
  // Forgets what was read (the host lost the module for good): -1 again.
  void clear() { *this = ChargeReadings(); }

  // The capacity readings agree on: the highest of the readings that cover
  // the last kAgreement. -1 until the readings span kAgreement.
  int agreed() const { return agreed_; }
  // The capacity rose (readings agreeing) within kChargingShown of `now`.
  bool rising(Clock::time_point now) const { return roseAt_ && now - *roseAt_ < kChargingShown; }
  // When rising() turns false unless the capacity rises again (only while it
  // is true).
  Clock::time_point risingEnds() const {
    return roseAt_.value_or(Clock::time_point{}) + kChargingShown;
  }

  // On battery: seconds until the capacity reaches 0 at the rate it fell
  // since `since` (the loss), from the moments the agreed capacity stepped
  // down; empty without two such steps.
  std::optional<double> emptyIn(Clock::time_point since, Clock::time_point now) const {
    const auto first =
        std::find_if(steps_.begin(), steps_.end(), [&](const auto& s) { return s.first >= since; });
    if (first == steps_.end() || first == steps_.end() - 1) return std::nullopt;
    const auto& last = steps_.back();
    const double perSecond =
        (first->second - last.second) / detail::secondsBetween(first->first, last.first);
    if (!(perSecond > 0)) return std::nullopt;
    // The record read then may hold a B22 answer up to a second old.
    constexpr double kAnswerAge = 1;
    return std::max(0.0, last.second / perSecond - detail::elapsed(last.first, now) - kAnswerAge);
  }

 private:
  // A capacity falls by whole steps (B22 is a whole percentage); the time to
  // empty needs two steps, and a discharge longer than this many is long enough.
  static constexpr std::size_t kMaxSteps = 128;

  // The last reading at or before the window's start, and every one since.
  std::deque<std::pair<Clock::time_point, int>> window_;
  int agreed_ = -1;
  int floor_ = -1;   // the lowest reading of the window
  int lowest_ = -1;  // the lowest agreed value since the last rise
  std::optional<Clock::time_point> roseAt_;
  // Each step down to a new lowest agreed value: when the readings that
  // agreed on it began, and the value.
  std::deque<std::pair<Clock::time_point, int>> steps_;
};

class RuntimeModel {
 public:
  // A look that shows the input present after a look that showed it lost
  // more than this earlier leaves a gap the loss may lie anywhere in.
  static constexpr std::chrono::seconds kLookGap{3};

  struct Figures {
    int runtime = -1;  // seconds until the output goes off (rounded down); -1: not known
    int timerShutdown =
        -1;            // seconds to the output off after the trigger; -1: no cut-off under way
    bool low = false;  // runtime at or below the margin
  };

  // `margin`: the seconds the host needs to shut down (the NUT driver's
  // battery.runtime.low): `low` from there on.
  explicit RuntimeModel(int margin) : margin_(margin) {}

  // The module's delays, seconds, in range (3 to 360, 1 to 10).
  void delays(int inputLost, int cutOff) {
    inputLost_ = inputLost;
    cutOff_ = cutOff;
  }

  // A look at the module's values: the DC-input flag as it reads now.
  void flag(bool present, Clock::time_point at) {
    if (outage_) return;  // it ends with powerBack, not with a flag an announcement overtook
    const bool returned = returned_;
    returned_ = false;
    if (present) {
      lastPresent_ = at;
      return;
    }
    outage_ = true;
    outageSeenAt_ = at;
    if (!lastPresent_) {
      lossAt_.reset();  // the input was never seen: the loss may be long past
    } else if (!returned && at - *lastPresent_ <= kLookGap) {
      lossAt_ = at;
    } else {
      lossAt_ = lastPresent_;  // somewhere in the gap: the earliest it can be
    }
  }
  // "DC-IN is Losted": the loss is now.
  void lossAnnounced(Clock::time_point at) {
    if (outage_) return;
    outage_ = true;
    outageSeenAt_ = at;
    lossAt_ = at;
  }
  // "The DC-Out Cut-Off trigger".
  void cutOffTriggered(Clock::time_point at) {
    if (!triggerAt_) triggerAt_ = at;
    if (!outage_) {
      outage_ = true;
      outageSeenAt_ = at;
      lossAt_.reset();
    }
  }
  // The input is back ("Restores power to HBX-TQ DC-IN", or the flag): the
  // outage is over.
  void powerBack(Clock::time_point at) {
    outage_ = false;
    lossAt_.reset();
    triggerAt_.reset();
    lastPresent_ = at;
    returned_ = false;
  }

  // The values come from a new connection: the delays are to be read again,
  // and an outage under way is one whose flag is to be read again. Its
  // start stays the last moment the input can have been present.
  void newConnection() {
    if (outage_) lastPresent_ = lossAt_;  // unknown for an outage of unknown start
    returned_ = true;
    outage_ = false;
    lossAt_.reset();
    triggerAt_.reset();
    inputLost_ = cutOff_ = -1;
  }

  // The figures at `now`. `onBattery` is the host's verdict (HBXTQ/kit/power.h
  // also weighs a loss announced that the flag never confirms); `charge` the
  // capacity readings.
  //  - on line: the whole ride-through, DC-in lost delay plus cut-off delay;
  //  - on battery: that ride-through counted from the loss (EMSD0 or the
  //    flag change, whichever came first), or the smaller time to an empty
  //    battery at the rate the capacity falls;
  //  - after the trigger: the cut-off delay counted from it;
  //  - on battery without a known start (the host started during the
  //    outage, or the loss fell in a gap of its looks): the trigger may come
  //    at any moment, so the cut-off delay alone;
  //  - on battery before the delays are known: no runtime, and low (the
  //    DC-in lost delay may be as short as 3 s).
  Figures at(Clock::time_point now, bool onBattery, const ChargeReadings& charge) const {
    Figures figures;
    const bool known = inputLost_ > 0 && cutOff_ > 0;
    std::optional<double> left;
    if (known && triggerAt_) {
      left = cutOff_ - detail::elapsed(*triggerAt_, now);
      figures.timerShutdown = detail::wholeSeconds(*left);
    } else if (known && !onBattery) {
      left = inputLost_ + cutOff_;
    } else if (known && outage_ && lossAt_) {
      left = inputLost_ + cutOff_ - detail::elapsed(*lossAt_, now);
    } else if (known) {
      left = cutOff_;
    }
    if (onBattery) {
      const auto empty = charge.emptyIn(lossAt_.value_or(outageSeenAt_), now);
      if (empty && (!left || *empty < *left)) left = empty;
    }
    if (left) {
      figures.runtime = detail::wholeSeconds(*left);
      figures.low = figures.runtime <= margin_;
    } else if (onBattery) {
      figures.low = true;
    }
    return figures;
  }

 private:
  int margin_;
  int inputLost_ = -1;
  int cutOff_ = -1;
  std::optional<Clock::time_point> lastPresent_;  // the last look that showed the input
  // No look has shown the flag since a new connection: a loss it shows
  // counts from lastPresent_, however short the way between.
  bool returned_ = false;
  std::optional<Clock::time_point> lossAt_;  // this outage's start, when known
  bool outage_ = false;                      // a loss seen since the input was last present
  Clock::time_point outageSeenAt_{};         // when the host first saw it
  std::optional<Clock::time_point> triggerAt_;
};

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_RUNTIME_H
