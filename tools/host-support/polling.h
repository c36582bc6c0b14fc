// The library's polling cycle as a host sees it: 50 receive passes of at
// least 200 ms (HBXTQ/polling.h). In one cycle every value is asked for once
// (the delays, the battery life and voltage) or every second (the module
// flags, the temperature, the capacity), and it ends with the periodic
// information event.
#ifndef HBXTQ_HOST_SUPPORT_POLLING_H
#define HBXTQ_HOST_SUPPORT_POLLING_H

#include <chrono>

#include "HBXTQ/polling.h"

namespace hbxtq_host {

using Clock = std::chrono::steady_clock;

// 10 s: whole seconds, as the programs' limits are counted.
inline constexpr std::chrono::seconds kPollingCycle =
    std::chrono::duration_cast<std::chrono::seconds>(DOdaCommon::kPollingPass *
                                                     DOdaCommon::kCyclePasses);
static_assert(kPollingCycle == DOdaCommon::kPollingPass * DOdaCommon::kCyclePasses,
              "a polling cycle of whole seconds");

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_POLLING_H
