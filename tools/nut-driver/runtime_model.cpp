#include "runtime_model.h"

#include <algorithm>
#include <cmath>

namespace hbxtq_nut {

namespace {

// A capacity falls by whole steps (B22 is a whole percentage); the time to
// empty needs two steps, and a discharge longer than this many is long enough.
constexpr size_t kMaxSteps = 128;

double secondsBetween(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double>(to - from).count();
}

int wholeSeconds(double seconds) { return static_cast<int>(std::floor(std::max(0.0, seconds))); }

}  // namespace

void ChargeReadings::reading(int percent, SteadyTime at) {
  if (percent < 0 || percent > 100) return;
  window_.emplace_back(at, percent);
  const SteadyTime start = at - kAgreement;
  while (window_.size() >= 2 && window_[1].first <= start) window_.pop_front();
  if (window_.front().first > start) return;  // the readings do not span kAgreement yet

  int high = window_.front().second;
  int low = high;
  SteadyTime highRead = window_.front().first;  // the value stepped to was read then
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

void ChargeReadings::clear() { *this = ChargeReadings(); }

bool ChargeReadings::rising(SteadyTime now) const {
  return roseAt_ && now - *roseAt_ < kChargingShown;
}

std::optional<double> ChargeReadings::emptyIn(SteadyTime since, SteadyTime now) const {
  const auto first =
      std::find_if(steps_.begin(), steps_.end(), [&](const auto& s) { return s.first >= since; });
  if (first == steps_.end() || first == steps_.end() - 1) return std::nullopt;
  const auto& last = steps_.back();
  const double perSecond = (first->second - last.second) / secondsBetween(first->first, last.first);
  if (!(perSecond > 0)) return std::nullopt;
  // The record read then may hold a B22 answer up to a second old.
  constexpr double kAnswerAge = 1;
  return std::max(0.0, last.second / perSecond - secondsBetween(last.first, now) - kAnswerAge);
}

void RuntimeModel::delays(int inputLost, int cutOff) {
  inputLost_ = inputLost;
  cutOff_ = cutOff;
}

void RuntimeModel::flag(bool present, SteadyTime at) {
  if (outage_) return;  // it ends with powerBack, not with a flag an announcement overtook
  if (present) {
    lastPresent_ = at;
    return;
  }
  outage_ = true;
  outageSeenAt_ = at;
  if (!lastPresent_) {
    lossAt_.reset();  // the input was never seen: the loss may be long past
  } else if (at - *lastPresent_ <= kLookGap) {
    lossAt_ = at;
  } else {
    lossAt_ = lastPresent_;  // somewhere in the gap: the earliest it can be
  }
}

void RuntimeModel::lossAnnounced(SteadyTime at) {
  if (outage_) return;
  outage_ = true;
  outageSeenAt_ = at;
  lossAt_ = at;
}

void RuntimeModel::cutOffTriggered(SteadyTime at) {
  if (!triggerAt_) triggerAt_ = at;
  if (!outage_) {
    outage_ = true;
    outageSeenAt_ = at;
    lossAt_.reset();
  }
}

void RuntimeModel::powerBack(SteadyTime at) {
  outage_ = false;
  lossAt_.reset();
  triggerAt_.reset();
  lastPresent_ = at;
}

RuntimeModel::Figures RuntimeModel::at(SteadyTime now, bool onBattery,
                                       const ChargeReadings& charge) const {
  Figures figures;
  const bool known = inputLost_ > 0 && cutOff_ > 0;
  std::optional<double> left;
  if (known && triggerAt_) {
    left = cutOff_ - secondsBetween(*triggerAt_, now);
    figures.timerShutdown = wholeSeconds(*left);
  } else if (known && !onBattery) {
    left = inputLost_ + cutOff_;
  } else if (known && outage_ && lossAt_) {
    left = inputLost_ + cutOff_ - secondsBetween(*lossAt_, now);
  } else if (known) {
    left = cutOff_;
  }
  if (onBattery) {
    const auto empty = charge.emptyIn(lossAt_.value_or(outageSeenAt_), now);
    if (empty && (!left || *empty < *left)) left = empty;
  }
  if (left) {
    figures.runtime = wholeSeconds(*left);
    figures.low = figures.runtime <= margin_;
  }
  return figures;
}

}  // namespace hbxtq_nut
