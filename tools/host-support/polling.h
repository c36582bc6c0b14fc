// The library's polling cycle as a host sees it: 50 receive passes of at
// least 200 ms. In one cycle every value is asked for once (the delays, the
// battery life and voltage) or every second (the module flags, the
// temperature, the capacity), and it ends with the periodic information
// event.
#ifndef HBXTQ_HOST_SUPPORT_POLLING_H
#define HBXTQ_HOST_SUPPORT_POLLING_H

#include <chrono>

namespace hbxtq_host {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kPollingCycle{10};

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_POLLING_H
