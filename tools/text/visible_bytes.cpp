#include "visible_bytes.h"

#include <cstdio>

namespace hbxtq_text {

namespace {

// The bytes with an escape of their own; every other control byte is \xNN.
struct Named {
  char byte;
  char letter;
};
constexpr Named kNamed[] = {{'\r', 'r'}, {'\n', 'n'}, {'\t', 't'}, {'\\', '\\'}};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string visibleBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    const Named* named = nullptr;
    for (const Named& n : kNamed) {
      if (static_cast<unsigned char>(n.byte) == c) named = &n;
    }
    if (named != nullptr) {
      out += '\\';
      out += named->letter;
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool bytesOfVisible(const std::string& text, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes->push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    const char letter = text[i];
    if (letter == 'x') {
      const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      bytes->push_back(static_cast<char>(high * 16 + low));
      i += 2;
      continue;
    }
    const Named* named = nullptr;
    for (const Named& n : kNamed) {
      if (n.letter == letter) named = &n;
    }
    if (named == nullptr) return false;
    bytes->push_back(named->byte);
  }
  return true;
}

}  // namespace hbxtq_text
