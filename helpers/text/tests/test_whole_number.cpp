/*
 * Runs parseWhole over a table of accepted and refused texts, checking both the returned flag and
 * what is left in the value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/whole_number.h"

namespace {

// What an operator may write, and what is no whole number however strtol
// would read it; a refused text leaves the value as it was.
TEST(WholeNumber, TakesDigitsWithOneSignAndNothingElse) {
  struct Case {
    const char* text;
    bool whole;
    long value;
  };
  // These strings must outlive the table, which keeps only their c_str() pointers.
  const std::string max = std::to_string(LONG_MAX);
  const std::string min = std::to_string(LONG_MIN);
  // Added as unsigned, since LONG_MAX + 1 would overflow a signed long.
  const std::string aboveMax = std::to_string(static_cast<unsigned long>(LONG_MAX) + 1);
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+42", true, 42},
      {"-7", true, -7},
      {"-0", true, 0},
      {"007", true, 7},
      {"-007", true, -7},
      {max.c_str(), true, LONG_MAX},
      {min.c_str(), true, LONG_MIN},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"+-5", false, 0},
      {"--5", false, 0},
      {"++5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"4 2", false, 0},
      {"5s", false, 0},
      {"5\n", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"2.0", false, 0},
      {aboveMax.c_str(), false, 0},
      {"99999999999999999999999", false, 0},
      {"-99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // No accepted case yields 12345, so finding it afterwards shows a refusal wrote nothing, and
    // an accepted text must have replaced it.
    long value = 12345;
    EXPECT_EQ(hbxtq_text::parseWhole(c.text, &value), c.whole);
    EXPECT_EQ(value, c.whole ? c.value : 12345);
  }
}

}  // namespace
