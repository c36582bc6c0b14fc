#include "liveness.h"

namespace hbxtq_monitor {

Liveness::Change Liveness::judge(const hbxtq_host::ModuleAnswers& answers, bool unansweredDocument,
                                 Clock::time_point now) {
  if (answers.heardSinceConnected() && answers.lastHeard() != judgedHearing_) {
    judgedHearing_ = answers.lastHeard();
    if (state_ == State::kAnswering) return Change::kNone;
    state_ = State::kAnswering;
    return Change::kAnswering;
  }
  if (state_ == State::kAnswering && unansweredDocument &&
      now - answers.lastHeard() >= kZeroAfter) {
    state_ = State::kSilent;
    return Change::kSilent;
  }
  if (state_ != State::kSilent && answers.silentFor(limit(), now)) {
    state_ = State::kSilent;
    return Change::kSilent;
  }
  return Change::kNone;
}

Clock::time_point Liveness::due(const hbxtq_host::ModuleAnswers& answers) const {
  if (state_ == State::kSilent || !answers.connected()) return Clock::time_point::max();
  return answers.lastHeard() + limit();
}

}  // namespace hbxtq_monitor
