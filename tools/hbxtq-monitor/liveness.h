// Whether the module answers, judged from what a host sees: the "hbx" flag
// of the documents (set by each USTG reply, cleared when the next USTG query
// goes out), or no document at all.
//   answering  a document showed hbx 1
//   silent     no such document for a whole polling cycle and more (the
//              library still sends its periodic document, with hbx 0; a
//              module that never gave its version gets no document at all)
#ifndef HBXTQ_MONITOR_LIVENESS_H
#define HBXTQ_MONITOR_LIVENESS_H

#include <chrono>

#include "status.h"

namespace hbxtq_monitor {

class Liveness {
 public:
  // From the start of the receive thread the first periodic document comes
  // after the version's start-up (about 2 s) and one cycle.
  static constexpr std::chrono::seconds kFirstAnswerWithin{20};
  // Once answering: one cycle, and half of one for a slow pass or a waiting
  // exchange holding the port.
  static constexpr std::chrono::seconds kSilentAfter{15};
  // A document with hbx 0 this long after the last answer is the periodic
  // one of a cycle without answers, not a transient.
  static constexpr std::chrono::seconds kZeroAfter{5};

  enum class Change { kNone, kAnswering, kSilent };

  void connected(Clock::time_point now);
  Change document(bool hbx, Clock::time_point now);
  Change tick(Clock::time_point now);
  bool answering() const { return state_ == State::kAnswering; }

 private:
  enum class State { kWaiting, kAnswering, kSilent };
  State state_ = State::kWaiting;
  Clock::time_point since_{};  // connection, or the last answer
};

// 1 s, doubling, at most 30 s.
class Backoff {
 public:
  std::chrono::seconds next() {
    const auto d = delay_;
    delay_ = std::min(delay_ * 2, std::chrono::seconds(30));
    return d;
  }
  void reset() { delay_ = std::chrono::seconds(1); }

 private:
  std::chrono::seconds delay_{1};
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_LIVENESS_H
