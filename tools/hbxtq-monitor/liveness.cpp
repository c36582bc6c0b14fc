#include "liveness.h"

namespace hbxtq_monitor {

void Liveness::connected(Clock::time_point now) {
  state_ = State::kWaiting;
  since_ = now;
}

Liveness::Change Liveness::document(bool hbx, Clock::time_point now) {
  if (hbx) {
    since_ = now;
    if (state_ == State::kAnswering) return Change::kNone;
    state_ = State::kAnswering;
    return Change::kAnswering;
  }
  if (state_ == State::kAnswering && now - since_ >= kZeroAfter) {
    state_ = State::kSilent;
    return Change::kSilent;
  }
  return tick(now);
}

Liveness::Change Liveness::tick(Clock::time_point now) {
  const auto limit = state_ == State::kWaiting ? kFirstAnswerWithin : kSilentAfter;
  if (state_ != State::kSilent && now - since_ >= limit) {
    state_ = State::kSilent;
    return Change::kSilent;
  }
  return Change::kNone;
}

}  // namespace hbxtq_monitor
