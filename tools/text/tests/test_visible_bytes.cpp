// A module's bytes shown to a person and read back from a scenario: one
// escape set both ways, and nothing a terminal acts on left in what is shown.
#include <gtest/gtest.h>

#include <string>

#include "text/visible_bytes.h"

using hbxtq_text::bytesOfVisible;
using hbxtq_text::visibleBytes;

namespace {

TEST(VisibleBytes, ShowsControlBytesAndReadsThemBack) {
  struct Case {
    std::string bytes;
    std::string visible;
  };
  const Case cases[] = {
      {"USTG:111\r", "USTG:111\\r"},
      {"EMSD0\r\n", "EMSD0\\r\\n"},
      {"a\tb\\c", "a\\tb\\\\c"},
      {std::string("\0\x1b\x1f", 3), "\\x00\\x1b\\x1f"},
      {"\x7f\x80\xfe~", "\\x7f\\x80\\xfe~"},  // DEL and every byte above ASCII
      {" ~", " ~"},                           // the printable edges stay
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visible);
    EXPECT_EQ(c.visible, visibleBytes(c.bytes));
    std::string back;
    EXPECT_TRUE(bytesOfVisible(c.visible, &back));
    EXPECT_EQ(c.bytes, back);
  }
}

TEST(VisibleBytes, EveryByteComesBackAndNoneActsOnATerminal) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string shown = visibleBytes(all);
  for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int{c};
  std::string back;
  ASSERT_TRUE(bytesOfVisible(shown, &back));
  EXPECT_EQ(all, back);
}

TEST(VisibleBytes, ReadsEitherCaseOfHexAndRefusesEveryOtherEscape) {
  std::string bytes;
  EXPECT_TRUE(bytesOfVisible("HELLO\\x21\\xFE\\xfe", &bytes));
  EXPECT_EQ("HELLO!\xfe\xfe", bytes);
  for (const char* bad : {"\\", "ab\\", "\\q", "\\R", "\\X41", "\\x", "\\x4", "\\x4g", "\\x 4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bytesOfVisible(bad, &bytes));
  }
}

}  // namespace
