// The library's one pause: a receive pass sleeps this long, and so do the
// steps of a waiting exchange and the second look of getHBXTQInfo.
#ifndef HBXTQ_SRC_TIMING_H
#define HBXTQ_SRC_TIMING_H

#include <unistd.h>

#include <chrono>

#include "HBXTQ/polling.h"

namespace DOdaCommon {

constexpr useconds_t kPassPause = std::chrono::microseconds(kPollingPass).count();

// What the line carries in one pass: 115200 bit/s, 10 bits a byte, 200 ms.
constexpr int kLineBytesPerPass = 2304;

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TIMING_H
