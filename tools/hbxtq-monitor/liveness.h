// Whether the module answers, as the monitor tells an operator: the host
// kit's lifecycle (HBXTQ/kit/connection.h) with the monitor's own limits. A
// host that sees events only gets one document a polling cycle while
// nothing changes, so the limits leave room for it:
//   silent  nothing heard for a cycle and a half (two cycles before the
//           first answer: the version's start-up comes first), or a
//           document without an answer half a cycle after the last one
//           (the library still sends its periodic document, with hbx 0;
//           a module that never gave its version gets no document at all)
#ifndef HBXTQ_MONITOR_LIVENESS_H
#define HBXTQ_MONITOR_LIVENESS_H

#include "HBXTQ/kit/connection.h"

namespace hbxtq_monitor {

namespace kit = DOdaCommon::kit;

inline constexpr auto kFirstAnswerWithin = 2 * kit::kPollingCycle;
inline constexpr auto kSilentAfter = kit::kPollingCycle * 3 / 2;
inline constexpr auto kZeroAfter = kit::kPollingCycle / 2;

// The lifecycle's limits, as above.
inline kit::Connection::Limits livenessLimits() {
  kit::Connection::Limits limits;
  limits.firstAnswerWithin = kFirstAnswerWithin;
  limits.silentAfter = kSilentAfter;
  return limits;
}

// A document without an answer (hbx 0) that says the module has gone
// quiet: it was heard on this connection, and not for half a cycle.
bool unansweredDocumentSaysSilent(const kit::ModuleAnswers& answers, bool unanswered,
                                  kit::Clock::time_point now);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_LIVENESS_H
