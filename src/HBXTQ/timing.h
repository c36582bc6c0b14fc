// The library's one pause: a receive pass sleeps this long, and so do the
// steps of a waiting exchange and the second look of getHBXTQInfo.
#ifndef HBXTQ_SRC_TIMING_H
#define HBXTQ_SRC_TIMING_H

#include <unistd.h>

namespace DOdaCommon {

constexpr useconds_t kPassPause = 200000;

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TIMING_H
