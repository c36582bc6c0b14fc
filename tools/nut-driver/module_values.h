// The module's eleven values, as the library hands them to a host: filled by
// getHBXTQInfo, or read from the information document of a CB_INFORMATION
// event ({"fwversion" : "V1.02", "hbx" : "1", ...}).
#ifndef HBXTQ_NUT_MODULE_VALUES_H
#define HBXTQ_NUT_MODULE_VALUES_H

#include <string>

#include "HBXTQ/IatHBXTQ.h"

namespace hbxtq_nut {

using ModuleValues = DOdaCommon::hbxtqInfo;

// Reads an information document into *values. False when the text is not
// such a document (every key present, every value a string).
bool parseDocument(const std::string& text, ModuleValues* values);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MODULE_VALUES_H
