// The polling schedule, one step per receive pass, from the rows of
// HBXTQ/polling.h: only the version query until the module has told it,
// then the 50-pass cycle and its information event. A setting the module
// accepted stores 60, which brings that event at the next pass.
#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/polling.h"
#include "event_call.h"
#include "text_fields.h"

namespace DOdaCommon {

void atHBXTQ::checkStatus() {
  // Every test reads pollCount afresh: a setter may store 60 at any moment.
  if (pollCount == kVersionQueryCount) comSend(kVersionQuery, false);

  // In row order: the frequent queries, then the single ones, which depend
  // on the count alone. Only this thread writes the version.
  const bool versionKnown = hasText(*this, fwVersion);
  for (const PolledQuery& q : kPollingRound) {
    if (!q.dueAt(pollCount, versionKnown)) continue;
    if (&q == &kModuleStateQuery) ustgFlags[0] = false;  // set again by the reply
    comSend(q.command, false);
  }

  // One read-modify-write; the resets below only replace the value this step
  // produced, so a setter's 60 stored meanwhile survives to the next pass.
  uint32_t count = pollCount.fetch_add(1) + 1;
  if (!versionKnown) {
    if (count > kStartupLast) pollCount.compare_exchange_strong(count, kVersionQueryCount);
    return;
  }
  if (count >= kCycleEnd) {
    pollCount.compare_exchange_strong(count, kCycleFirst);
    const EventCall call(*this);
    if (IatCallBack* cb = call.callback()) cb->onEvent(CB_INFORMATION, getInformation());
  }
}

}  // namespace DOdaCommon
