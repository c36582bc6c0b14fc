#include "module_values.h"

#include <cstdlib>

namespace hbxtq_host {

namespace {

// Strips what ends the reply line the library took the text from.
std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

std::optional<long> wholeNumber(const std::string& text) {
  // More than nine digits is no 16-bit value and might not fit a long.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // Base 10 is fixed, so "0300" is 300 and not octal.
  return std::strtol(text.c_str(), nullptr, 10);
}

std::optional<double> decimalNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // For "" nothing is converted and end is at the terminator, so emptiness needs its own test;
  // "25.05x" stops at the x.
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}

std::string firmwareVersion(const std::string& fwversion) { return withoutLineEnd(fwversion); }

std::string versionOfReply(const std::string& reply) {
  return withoutLineEnd(reply.compare(0, 5, "ATF0:") == 0 ? reply.substr(5) : reply);
}

}  // namespace hbxtq_host
