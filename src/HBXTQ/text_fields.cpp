/*
 * Copies text in and out of the record's fields under the device's textMtx, so a reader gets the
 * old text or the new one, never a mixture.
 */
#include "text_fields.h"

#include <algorithm>
#include <cstring>

namespace DOdaCommon {

void storeText(atHBXTQ& device, char* field, size_t fieldSize, const char* source,
               size_t maxChars) {
  // One byte stays for the NUL that the memset leaves; a fieldSize of 0 would wrap here.
  const size_t n = std::min({std::strlen(source), maxChars, fieldSize - 1});
  std::lock_guard<std::mutex> lock(device.textMtx);
  std::memset(field, 0, fieldSize);
  std::memcpy(field, source, n);
}

std::string loadText(const atHBXTQ& device, const char* field) {
  std::lock_guard<std::mutex> lock(device.textMtx);
  return std::string(field);
}

bool hasText(const atHBXTQ& device, const char* field) {
  std::lock_guard<std::mutex> lock(device.textMtx);
  return field[0] != '\0';
}

}  // namespace DOdaCommon
