// From a deadline to poll()'s timeout, for the programs' loops that sleep
// until there is work:
//   time_point::max()        -1: no deadline, wait for a descriptor
//   now or earlier (min())    0: due, look at once
//   later                     the milliseconds left, rounded up (waking a
//                             little early would only mean sleeping again),
//                             at most INT_MAX
// No difference is taken that could overflow: a deadline of min() or max()
// is compared, never subtracted.
#ifndef HBXTQ_WAIT_POLL_TIMEOUT_H
#define HBXTQ_WAIT_POLL_TIMEOUT_H

#include <algorithm>
#include <chrono>
#include <climits>

namespace hbxtq_wait {

template <typename Clock, typename Duration>
int pollTimeout(std::chrono::time_point<Clock, Duration> until,
                std::chrono::time_point<Clock, Duration> now) {
  using TimePoint = std::chrono::time_point<Clock, Duration>;
  if (until == TimePoint::max()) return -1;
  if (until <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

}  // namespace hbxtq_wait

#endif  // HBXTQ_WAIT_POLL_TIMEOUT_H
