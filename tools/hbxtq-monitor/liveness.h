// Whether the module answers, as the monitor tells an operator: the facts of
// host-support/module_answers.h judged with the monitor's own limits. A host
// that sees events only gets one document a polling cycle while nothing
// changes, so the limits leave room for it:
//   answering  the module was heard since the last judgement
//   silent     nothing heard for a cycle and a half (two cycles before the
//              first answer: the version's start-up comes first), or a
//              document without an answer half a cycle after the last one
//              (the library still sends its periodic document, with hbx 0;
//              a module that never gave its version gets no document at all)
#ifndef HBXTQ_MONITOR_LIVENESS_H
#define HBXTQ_MONITOR_LIVENESS_H

#include "host-support/module_answers.h"
#include "status.h"

namespace hbxtq_monitor {

class Liveness {
 public:
  static constexpr auto kFirstAnswerWithin = 2 * hbxtq_host::kPollingCycle;
  static constexpr auto kSilentAfter = hbxtq_host::kPollingCycle * 3 / 2;
  static constexpr auto kZeroAfter = hbxtq_host::kPollingCycle / 2;

  enum class Change { kNone, kAnswering, kSilent };

  void connected() { state_ = State::kWaiting; }
  // After `answers` took a document in (`unansweredDocument`: it showed no
  // answer), or at a tick.
  Change judge(const hbxtq_host::ModuleAnswers& answers, bool unansweredDocument,
               Clock::time_point now);
  bool answering() const { return state_ == State::kAnswering; }
  // When judge() could next call the module silent with nothing heard in
  // between; Clock::time_point::max() once it has (or with no port).
  Clock::time_point due(const hbxtq_host::ModuleAnswers& answers) const;

 private:
  enum class State { kWaiting, kAnswering, kSilent };
  Clock::duration limit() const {
    return state_ == State::kWaiting ? kFirstAnswerWithin : kSilentAfter;
  }
  State state_ = State::kWaiting;
  Clock::time_point judgedHearing_{};  // the answers' last hearing, as last judged
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_LIVENESS_H
