// Text values inside the information document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "HBXTQ/json_text.h"

using DOdaCommon::appendJsonText;

namespace {

std::string escaped(const std::string& value) {
  std::string out;
  appendJsonText(out, value);
  return out;
}

TEST(JsonText, Escapes) {
  struct Case {
    std::string value;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"V1.0.3 /x~", "V1.0.3 /x~"},  // printable ASCII, the slash included, as it is
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string(1, '\0'), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\\u007f"},
      {"\x80", "\\u0080"},
      {"\xc3\xa9", "\\u00c3\\u00a9"},  // bytes, not characters
      {"\xff", "\\u00ff"},
      {"V1.0\r", "V1.0\\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(c.expected, escaped(c.value));
  }
}

TEST(JsonText, AppendsToWhatIsThere) {
  std::string out = "{\"k\" : \"";
  appendJsonText(out, "a\"b");
  EXPECT_EQ("{\"k\" : \"a\\\"b", out);
}

// Every byte gives printable ASCII that a JSON parser reads back as the code
// point of the byte's value.
TEST(JsonText, EveryByteParses) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string text = escaped(std::string(1, static_cast<char>(b)));
    for (const char c : text) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    }
    std::string back;
    ASSERT_NO_THROW(back = nlohmann::json::parse("\"" + text + "\"").get<std::string>());
    std::string utf8;
    if (b < 0x80) {
      utf8 = std::string(1, static_cast<char>(b));
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
    EXPECT_EQ(utf8, back);
  }
}

}  // namespace
