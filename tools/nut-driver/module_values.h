// The module's values as the driver receives them: filled by getHBXTQInfo,
// or read from a CB_INFORMATION document (host-support/module_document.h).
// What each one is and where it goes is the support layer's value table
// (host-support/module_values.h, read by host-support/readings.h).
#ifndef HBXTQ_NUT_MODULE_VALUES_H
#define HBXTQ_NUT_MODULE_VALUES_H

#include "HBXTQ/IatHBXTQ.h"

namespace hbxtq_nut {

using ModuleValues = DOdaCommon::hbxtqInfo;

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MODULE_VALUES_H
