// How long a host waits before it opens the port again after a failure, a
// hang-up or a silence: 1 s, doubling, at most 30 s; back to 1 s once the
// module answers. The monitor and the NUT driver wait so too.
//
// Part of the host kit (HBXTQ/kit.h). Not thread-safe: the owner guards it.
#ifndef HBXTQ_KIT_BACKOFF_H
#define HBXTQ_KIT_BACKOFF_H

#include <algorithm>
#include <chrono>

namespace DOdaCommon {
namespace kit {

class Backoff {
 public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLast{30};

  // The wait for this try; the next one waits twice as long.
  std::chrono::seconds next() {
    const std::chrono::seconds wait = wait_;
    wait_ = std::min(wait_ * 2, kLast);
    return wait;
  }
  // The wait the next try would get, without taking it.
  std::chrono::seconds peek() const { return wait_; }
  void reset() { wait_ = kFirst; }

 private:
  std::chrono::seconds wait_{kFirst};
};

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_BACKOFF_H
