#include "status.h"

namespace hbxtq_monitor {

using hbxtq_host::Kind;
using hbxtq_host::kValues;
using hbxtq_host::ValueRow;

Status statusOf(const DOdaCommon::hbxtqInfo& values, const hbxtq_host::ModuleAnswers& answers) {
  Status s = hbxtq_host::readingsOf(values);
  for (const ValueRow& row : kValues) {
    const bool startValue = hbxtq_host::isStartValue(row, values.*row.member);
    const bool known = row.kind == Kind::kFlag    ? answers.flagsKnown()
                       : row.kind == Kind::kWhole ? !startValue || answers.roundComplete()
                                                  : true;
    if (!known) s[row.id] = hbxtq_host::Reading();
  }
  return s;
}

std::vector<const char*> changedValues(const Status& before, const Status& after) {
  std::vector<const char*> out;
  for (const ValueRow& row : kValues) {
    if (before[row.id] != after[row.id]) out.push_back(row.key);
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
