// Command-line numbers of the tools.
#ifndef HBXTQ_TOOLS_PARSE_NUMBER_H
#define HBXTQ_TOOLS_PARSE_NUMBER_H

#include <cerrno>
#include <cstdlib>

// A whole decimal number, sign allowed, nothing after it.
inline bool parseNumber(const char* text, long* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
}

#endif  // HBXTQ_TOOLS_PARSE_NUMBER_H
