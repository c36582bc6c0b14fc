// Why a port the library could not open will not open, in the user's terms:
// the host kit's diagnosis (HBXTQ/kit/port_diagnosis.h).
#ifndef HBXTQ_HOST_SUPPORT_PORT_DIAGNOSIS_H
#define HBXTQ_HOST_SUPPORT_PORT_DIAGNOSIS_H

#include "HBXTQ/kit/port_diagnosis.h"
#include "port_names.h"

namespace hbxtq_host {

using DOdaCommon::kit::diagnoseOpenFailure;
using DOdaCommon::kit::Opener;
using DOdaCommon::kit::whyNotOpened;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_DIAGNOSIS_H
