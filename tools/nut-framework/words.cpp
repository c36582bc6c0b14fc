#include "words.h"

#include "text/visible_bytes.h"

namespace hbxtq_nut {

bool splitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  bool inWord = false;  // an empty "" is a word too
  bool inQuotes = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 == line.size()) {
        *error = "backslash at the end of the line";
        words->clear();
        return false;
      }
      word += line[++i];
      inWord = true;
    } else if (c == '"') {
      inQuotes = !inQuotes;
      inWord = true;
    } else if (inQuotes) {
      word += c;
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inQuotes) {
    *error = "quote not closed";
    words->clear();
    return false;
  }
  if (inWord) words->push_back(word);
  return true;
}

std::string quoted(const std::string& value) {
  std::string out = "\"";
  // A line end inside a value would start a message of its own on the
  // socket, and a control would reach a client's terminal: control
  // characters from the module become blanks.
  for (const char c : hbxtq_text::replaceControls(value, " ")) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace hbxtq_nut
