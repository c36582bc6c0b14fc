// Whole-text access to the status record's text fields under textMtx.
#ifndef HBXTQ_SRC_TEXT_FIELDS_H
#define HBXTQ_SRC_TEXT_FIELDS_H

#include <cstddef>
#include <string>

#include "HBXTQ/atHBXTQ.h"

namespace DOdaCommon {

// Replaces `field` (of `fieldSize` bytes) with at most `maxChars` characters
// of `source`, fewer when it is shorter; always NUL-terminated.
void storeText(atHBXTQ& device, char* field, size_t fieldSize, const char* source, size_t maxChars);

// A copy of the text in `field`.
std::string loadText(const atHBXTQ& device, const char* field);

// Whether the text in `field` is non-empty.
bool hasText(const atHBXTQ& device, const char* field);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TEXT_FIELDS_H
