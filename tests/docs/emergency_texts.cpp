// The emergencies' texts as the Markdown docs spell them, against the
// library's table (HBXTQ/messages.h): a text changed or added there must be
// changed in the docs too, where a reader copies it into a script or an
// alert.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HBXTQ/messages.h"

namespace {

// A blank line in a file, as passage() keeps it.
constexpr char kParagraphEnd[] = "\n\n";

// The file's words between `from` and `to`, white space within a paragraph
// (line breaks too) as one blank; empty if either is missing.
std::string passage(const char* file, const std::string& from, const std::string& to) {
  std::ifstream in(std::string(HBXTQ_DOCS_DIR) + "/" + file);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text =
      std::regex_replace(std::regex_replace(whole.str(), std::regex("\n[ \t]*\n\\s*"), "\x01"),
                         std::regex("\\s+"), " ");
  const std::string until = to == kParagraphEnd ? "\x01" : to;
  const size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const size_t end = text.find(until, start + from.size());
  if (end == std::string::npos) return "";
  return text.substr(start + from.size(), end - start - from.size());
}

// The texts in double quotes, in their order.
std::vector<std::string> quoted(const std::string& text) {
  std::vector<std::string> found;
  const std::regex inQuotes("\"([^\"]*)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), inQuotes), end; it != end; ++it)
    found.push_back((*it)[1]);
  return found;
}

// docs/protocol.md names every emergency by its code: '0' "DC-IN is Losted", ...
TEST(EmergencyTexts, TheProtocolNamesEachCodesText) {
  const std::string list = passage("protocol.md", "Emergency texts:", kParagraphEnd);
  ASSERT_FALSE(list.empty()) << "no \"Emergency texts:\" in docs/protocol.md";
  std::vector<std::string> expected;
  for (const DOdaCommon::EmergencyRow& row : DOdaCommon::kEmergencies)
    expected.push_back(std::string("'") + row.code + "' \"" + row.text + "\"");
  std::vector<std::string> found;
  const std::regex codeAndText("'.' \"[^\"]*\"");
  for (std::sregex_iterator it(list.begin(), list.end(), codeAndText), end; it != end; ++it)
    found.push_back(it->str());
  EXPECT_EQ(found, expected);
}

// docs/nut.md lists what ups.alarm holds: the rows that are alarms, no other.
TEST(EmergencyTexts, TheNutGuideListsTheAlarms) {
  const std::string list =
      passage("nut.md", "are for the module's real alarms:", "The module never says their end");
  ASSERT_FALSE(list.empty()) << "no list of ups.alarm's texts in docs/nut.md";
  std::vector<std::string> alarms;
  for (const DOdaCommon::EmergencyRow& row : DOdaCommon::kEmergencies) {
    if (row.alarm) alarms.push_back(row.text);
  }
  EXPECT_EQ(quoted(list), alarms);
}

}  // namespace
