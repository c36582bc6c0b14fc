// The module's eleven values as the driver holds them: filled by
// getHBXTQInfo, or read from a CB_INFORMATION document
// (host-support/module_document.h).
#ifndef HBXTQ_NUT_MODULE_VALUES_H
#define HBXTQ_NUT_MODULE_VALUES_H

#include "HBXTQ/IatHBXTQ.h"

namespace hbxtq_nut {

using ModuleValues = DOdaCommon::hbxtqInfo;

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MODULE_VALUES_H
