#include "json_text.h"

#include <cstdio>

namespace DOdaCommon {

namespace {

struct ShortEscape {
  char byte;
  const char* text;
};

constexpr ShortEscape kShortEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\f', "\\f"},
    {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"},
};

const char* shortEscape(char c) {
  for (const ShortEscape& e : kShortEscapes) {
    if (e.byte == c) return e.text;
  }
  return nullptr;
}

}  // namespace

void appendJsonText(std::string& out, const std::string& value) {
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (const char* text = shortEscape(c)) {
      out += text;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
}

}  // namespace DOdaCommon
