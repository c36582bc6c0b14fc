// Says why the port hung up: the host kit's watch (HBXTQ/kit/port_watch.h).
#ifndef HBXTQ_HOST_SUPPORT_PORT_WATCH_H
#define HBXTQ_HOST_SUPPORT_PORT_WATCH_H

#include "HBXTQ/kit/port_watch.h"

namespace hbxtq_host {

using DOdaCommon::kit::PortWatch;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_WATCH_H
