/*
 * Judges an unanswered document by the last answer; before any answer on this connection it proves
 * nothing.
 */
#include "liveness.h"

namespace hbxtq_monitor {

bool unansweredDocumentSaysSilent(const kit::ModuleAnswers& answers, bool unanswered,
                                  kit::Clock::time_point now) {
  return unanswered && answers.heardSinceConnected() && now - answers.lastHeard() >= kZeroAfter;
}

}  // namespace hbxtq_monitor
