// Reading the library's information document, the text of a CB_INFORMATION
// event, into the record getHBXTQInfo fills:
//   {"fwversion" : "V1.02\r", "hbx" : "1", "dcin" : "1", ..., "capacity" : "80"}
#ifndef HBXTQ_HOST_SUPPORT_MODULE_DOCUMENT_H
#define HBXTQ_HOST_SUPPORT_MODULE_DOCUMENT_H

#include <string>

#include "HBXTQ/IatHBXTQ.h"

namespace hbxtq_host {

// Fills *values from `text`. False, *values untouched and *error saying why
// when the text is not such a document (every key present, each value a
// text); `error` may be null.
bool readDocument(const std::string& text, DOdaCommon::hbxtqInfo* values, std::string* error);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_MODULE_DOCUMENT_H
