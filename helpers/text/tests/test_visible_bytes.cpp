// A module's bytes shown to a person and read back from a scenario: one
// escape set both ways, and nothing a terminal acts on left in what is shown.
#include <gtest/gtest.h>

#include <string>

#include "text/visible_bytes.h"

using hbxtq_text::bytesOfVisible;
using hbxtq_text::hasControls;
using hbxtq_text::printable;
using hbxtq_text::replaceControls;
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

// What a terminal would act on: C0, DEL, and C1 in UTF-8 (CSI is C2 9B) or
// as a byte of its own (an 8-bit terminal's CSI); every other character
// stays, UTF-8 or not, a C1 byte inside a UTF-8 sequence too (the 82 of €).
TEST(VisibleBytes, ControlsAreFoundWhereATerminalWouldActOnThem) {
  struct Case {
    std::string text;
    std::string blanked;  // each control a blank
  };
  const Case cases[] = {
      {"V1.0\r\nDATAOK", "V1.0  DATAOK"},
      {"V1\xc2\x9b"
       "2J",
       "V1 2J"},
      {"V1\x9b"
       "2J",
       "V1 2J"},
      {"a\x7f\x1b[0m\xc2\x80z", "a  [0m z"},
      {"\xc2", "\xc2"},  // a sequence cut short: a byte of its own, no C1
      {"caf\xc3\xa9 \xe2\x82\xac 5 \xc2\xa0 \xe9t\xe9 \xf0\x9f\x94\x8b",
       "caf\xc3\xa9 \xe2\x82\xac 5 \xc2\xa0 \xe9t\xe9 \xf0\x9f\x94\x8b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visibleBytes(c.text));
    EXPECT_EQ(replaceControls(c.text, " "), c.blanked);
    const bool clean = c.blanked == c.text;
    EXPECT_EQ(hasControls(c.text), !clean);
    EXPECT_EQ(printable(c.text), clean ? c.text : visibleBytes(c.text));
  }
}

}  // namespace
