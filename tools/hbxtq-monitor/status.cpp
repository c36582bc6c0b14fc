#include "status.h"

namespace hbxtq_monitor {

using hbxtq_host::kValues;
using hbxtq_host::ValueRow;

Status statusOf(const DOdaCommon::hbxtqInfo& values,
                const DOdaCommon::kit::ModuleAnswers& answers) {
  return DOdaCommon::kit::knownReadings(values, answers);
}

std::vector<const char*> changedValues(const Status& before, const Status& after) {
  std::vector<const char*> out;
  for (const ValueRow& row : kValues) {
    if (hbxtq_host::isNews(row, before[row.id], after[row.id])) out.push_back(row.key);
  }
  return out;
}

Status shownAfter(const Status& shown, const Status& now) {
  Status out = shown;
  for (const ValueRow& row : kValues) {
    if (hbxtq_host::isNews(row, shown[row.id], now[row.id])) out[row.id] = now[row.id];
  }
  return out;
}

std::vector<const char*> unknownValues(const Status& status) {
  std::vector<const char*> out;
  for (const ValueRow& row : kValues) {
    if (!status[row.id].known()) out.push_back(row.key);
  }
  return out;
}

}  // namespace hbxtq_monitor
