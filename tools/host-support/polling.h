// The library's polling cycle as a host sees it (HBXTQ/kit/clock.h): 10 s,
// in which every value is asked for and which ends with the periodic
// information event.
#ifndef HBXTQ_HOST_SUPPORT_POLLING_H
#define HBXTQ_HOST_SUPPORT_POLLING_H

#include "HBXTQ/kit/clock.h"

namespace hbxtq_host {

using DOdaCommon::kit::Clock;
using DOdaCommon::kit::kPollingCycle;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_POLLING_H
