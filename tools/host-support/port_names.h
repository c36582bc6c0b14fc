// The name a program hands the library for the port the operator gave: the
// host kit's rule (HBXTQ/kit/port_names.h).
#ifndef HBXTQ_HOST_SUPPORT_PORT_NAMES_H
#define HBXTQ_HOST_SUPPORT_PORT_NAMES_H

#include "HBXTQ/kit/port_names.h"

namespace hbxtq_host {

using DOdaCommon::kit::choosePort;
using DOdaCommon::kit::missingDevice;
using DOdaCommon::kit::nameRefusal;
using DOdaCommon::kit::PortChoice;
using DOdaCommon::kit::prefixesText;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_NAMES_H
