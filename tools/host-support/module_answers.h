// When the module has answered, a full round or value by value, and when it
// is silent: the host kit's rule (HBXTQ/kit/answers.h), the same for the
// monitor, the driver and any host.
#ifndef HBXTQ_HOST_SUPPORT_MODULE_ANSWERS_H
#define HBXTQ_HOST_SUPPORT_MODULE_ANSWERS_H

#include "HBXTQ/kit/answers.h"
#include "polling.h"

namespace hbxtq_host {

using DOdaCommon::kit::isUnreadableReply;
using DOdaCommon::kit::knownReadings;
using DOdaCommon::kit::ModuleAnswers;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_MODULE_ANSWERS_H
