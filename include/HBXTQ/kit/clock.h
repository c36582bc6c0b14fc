// The host kit's time: a steady clock, and the library's polling cycle in
// seconds as a host counts it (50 receive passes of at least 200 ms,
// HBXTQ/polling.h). In one cycle every value is asked for once (the delays,
// the battery life and voltage) or every second (the module flags, the
// temperature, the capacity), and it ends with the periodic information
// event.
//
// Part of the host kit (HBXTQ/kit.h): constants only.
#ifndef HBXTQ_KIT_CLOCK_H
#define HBXTQ_KIT_CLOCK_H

#include <chrono>

#include "HBXTQ/polling.h"

namespace DOdaCommon {
namespace kit {

// Every call of the kit that depends on time takes it: nothing reads a clock.
// The times a host passes are this clock's and never go back (the steady
// clock's promise); where one does, the kit counts no time as passed rather
// than a negative one.
using Clock = std::chrono::steady_clock;

// 10 s: whole seconds, as the programs' limits are counted.
inline constexpr std::chrono::seconds kPollingCycle =
    std::chrono::duration_cast<std::chrono::seconds>(kPollingPass * kCyclePasses);
static_assert(kPollingCycle == kPollingPass * kCyclePasses, "a polling cycle of whole seconds");

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_CLOCK_H
