// The module's state as the monitor shows it: the library's values read by
// the support layer's table (host-support/readings.h), each one unknown
// until the module has reported it, by the host kit's rule
// (HBXTQ/kit/answers.h, knownReadings):
//   texts, decimals   known once not empty
//   flags             known once a USTG reply arrived since the connection
//                     (the DC-input flag reads "0" before, which would say
//                     "lost")
//   whole numbers     known once not zero, or once the module has answered
//                     their query (its reply is in the record, so a 0 is
//                     the module's)
#ifndef HBXTQ_MONITOR_STATUS_H
#define HBXTQ_MONITOR_STATUS_H

#include <chrono>
#include <vector>

#include "HBXTQ.h"
#include "HBXTQ/kit/answers.h"
#include "host-support/readings.h"

namespace hbxtq_monitor {

using Clock = DOdaCommon::kit::Clock;

using Status = hbxtq_host::Readings;

// The values as the monitor shows them, given what is known of the answers.
Status statusOf(const DOdaCommon::hbxtqInfo& values, const DOdaCommon::kit::ModuleAnswers& answers);

using Shown = hbxtq_host::ShownReadings;

// The library's keys of the values that are news against what was shown,
// in the document's order ("capacity", "temperature"): a value that became
// known or unknown, or changed; a temperature or the battery voltage only
// once it moved by its deadband, and back only beyond it by its hysteresis
// (host-support/readings.h, ShownReadings).
std::vector<const char*> changedValues(const Shown& before, const Status& after);
// What is shown once `now` has been: its news, the rest as `shown` had it,
// so that a deadband counts from the value last shown.
Shown shownAfter(const Shown& shown, const Status& now);
// The keys of the values not known yet.
std::vector<const char*> unknownValues(const Status& status);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_STATUS_H
