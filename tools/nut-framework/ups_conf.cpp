/*
 * Turns the text of a ups.conf into lists of entries, one for the globals and one for each
 * section. Each line is split into words, whose number and shape make it a header, an assignment
 * or a flag. The first bad line ends the parse, and the entries before it stay in the result.
 */
#include "ups_conf.h"

#include <sstream>

#include "text/regular_file.h"
#include "words.h"

namespace hbxtq_nut {

namespace {

// "key=value" written without blanks is one word; NUT reads it as three.
void splitGluedAssignment(std::vector<std::string>* words) {
  if (words->size() != 1) return;
  const std::string word = words->front();
  const size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return;
  *words = {word.substr(0, eq), "=", word.substr(eq + 1)};
}

}  // namespace

bool parseUpsConf(const std::string& text, UpsConf* conf, std::string* error) {
  *conf = UpsConf();
  std::vector<ConfEntry>* target = &conf->globals;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    std::vector<std::string> words;
    std::string why;
    if (!splitWords(line, &words, &why)) {
      *error = where + why;
      return false;
    }
    if (words.empty()) continue;
    const std::string& first = words.front();
    // The size test comes first because front() and back() need a word that is not empty. "[]"
    // passes here and is refused below for its empty name.
    if (first.size() >= 2 && first.front() == '[' && first.back() == ']' && words.size() == 1) {
      const std::string name = first.substr(1, first.size() - 2);
      if (name.empty()) {
        *error = where + "empty section name";
        return false;
      }
      // A header seen twice leads to the same list, so its entries add up. A section without
      // entries still exists.
      target = &conf->sections[name];
      continue;
    }
    // This may replace the words, so `first` must not be used after it.
    splitGluedAssignment(&words);
    ConfEntry entry;
    entry.key = words.front();
    entry.line = number;
    if (words.size() == 1) {
      entry.isFlag = true;
    } else if (words.size() == 3 && words[1] == "=") {
      entry.value = words[2];
    } else {
      *error = where + "expected key = value, a flag or [section]";
      return false;
    }
    target->push_back(entry);
  }
  return true;
}

bool readUpsConf(const std::string& path, UpsConf* conf, std::string* error) {
  std::string text, why;
  if (!hbxtq_text::readRegularFile(path, kMaxUpsConfBytes, &text, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  if (!parseUpsConf(text, conf, error)) {
    *error = path + ", " + *error;
    return false;
  }
  return true;
}

}  // namespace hbxtq_nut
