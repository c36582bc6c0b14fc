// How long a program waits before it opens the port again: the host kit's
// back-off (HBXTQ/kit/backoff.h), 1 s doubling to 30 s.
#ifndef HBXTQ_HOST_SUPPORT_BACKOFF_H
#define HBXTQ_HOST_SUPPORT_BACKOFF_H

#include "HBXTQ/kit/backoff.h"

namespace hbxtq_host {

using DOdaCommon::kit::Backoff;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_BACKOFF_H
