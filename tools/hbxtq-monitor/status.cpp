/*
 * Walks the kValues table to compare states, keeping nothing between calls: the caller holds the
 * Shown that changedValues reads and shownAfter returns anew.
 */
#include "status.h"

namespace hbxtq_monitor {

using hbxtq_host::kValues;
using hbxtq_host::ValueRow;

Status statusOf(const DOdaCommon::hbxtqInfo& values,
                const DOdaCommon::kit::ModuleAnswers& answers) {
  return DOdaCommon::kit::knownReadings(values, answers);
}

std::vector<const char*> changedValues(const Shown& before, const Status& after) {
  std::vector<const char*> out;
  for (const ValueRow& row : kValues) {
    if (before.isNews(row, after[row.id])) out.push_back(row.key);
  }
  return out;
}

// Call changedValues with the old `shown` first; against the result, the same news no longer
// counts.
Shown shownAfter(const Shown& shown, const Status& now) {
  Shown out = shown;
  for (const ValueRow& row : kValues) out.take(row, now[row.id]);
  return out;
}

// An answered battery life of "65535" is known yet has no reading, so it isn't listed.
std::vector<const char*> unknownValues(const Status& status) {
  std::vector<const char*> out;
  for (const ValueRow& row : kValues) {
    if (!status[row.id].known()) out.push_back(row.key);
  }
  return out;
}

}  // namespace hbxtq_monitor
