/*
 * Turns bytes into printable escapes and back, and finds the controls a terminal would act on.
 * Both directions of the escaping share one table; hasControls and printable rest on the scan in
 * replaceControls.
 */
#include "visible_bytes.h"

#include <cstdio>

namespace hbxtq_text {

namespace {

// The bytes with an escape of their own; every other control byte is \xNN.
struct Named {
  char byte;
  char letter;
};
// The backslash must be here: left bare, a backslash followed by r in the input would read back as
// a carriage return.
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
  // Unsigned, so that 0xFE compares as 254 and prints as fe, not as a sign-extended negative int.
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
      // A digit missing at the end counts as a bad one, so nothing past the text is read.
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

std::string replaceControls(const std::string& text, const std::string& with) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = text[at];
    // The bytes of the UTF-8 sequence that starts here, 1 for any other byte.
    size_t n = c >= 0xF0 && c <= 0xF4  ? 4
               : c >= 0xE0 && c < 0xF0 ? 3
               : c >= 0xC2 && c < 0xE0 ? 2
                                       : 1;
    // A missing or wrong continuation byte makes the lead byte stand alone and ends the loop. With
    // E2 82 at the end of the text, E2 is kept, then 82 is judged by itself and replaced as C1.
    for (size_t k = 1; k < n; ++k) {
      if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) n = 1;
    }
    const bool c1 = (n == 1 && c >= 0x80 && c <= 0x9F) ||
                    (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F);
    if (c < 0x20 || c == 0x7F || c1) {
      out += with;
    } else {
      out.append(text, at, n);
    }
    at += n;
  }
  return out;
}

// Replacing by nothing shortens the text exactly when a control is there.
bool hasControls(const std::string& text) { return replaceControls(text, "") != text; }

std::string printable(const std::string& text) {
  // Text without controls keeps its backslashes single, so bytesOfVisible may not read this result
  // back.
  return hasControls(text) ? visibleBytes(text) : text;
}

}  // namespace hbxtq_text
