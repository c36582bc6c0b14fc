// Line assembly: lines handed out whole although the port delivers them in
// pieces, a beginning without an end handed out after a quiet pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "HBXTQ/line_assembler.h"

using DOdaCommon::LineAssembler;

namespace {

// The port as the serial port reads it: at most `size` bytes of one line,
// ending after CR, LF or NUL; returns the count, 0 when nothing waits.
// Nothing is stored past the count.
class FakePort {
 public:
  void arrive(const std::string& bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }
  bool empty() const { return queue_.empty(); }

  int operator()(char* buffer, int size) {
    int n = 0;
    while (n < size && !queue_.empty()) {
      const char c = queue_.front();
      queue_.pop_front();
      buffer[n++] = c;
      if (c == '\r' || c == '\n' || c == '\0') break;
    }
    return n;
  }

 private:
  std::deque<char> queue_;
};

// Runs one receive pass as the receive loop does and returns the lines
// handed out; a line ended by NUL keeps that NUL as its last byte here.
class Assembly : public ::testing::Test {
 protected:
  std::vector<std::string> pass() {
    std::vector<std::string> out;
    lines_.beginPass();
    for (int guard = 0; guard < 1000; ++guard) {
      LineAssembler::Line line;
      std::memset(line, 'Z', sizeof line);
      if (!lines_.next(port_, line) && !lines_.takeStale(line)) return out;
      size_t length = strnlen(line, sizeof line);
      if (length < LineAssembler::kMaxLine && line[length + 1] == '\0') ++length;  // NUL-ended
      out.emplace_back(line, length);
    }
    ADD_FAILURE() << "pass did not end";
    return out;
  }

  using Lines = std::vector<std::string>;
  FakePort port_;
  LineAssembler lines_;
};

TEST_F(Assembly, LineSplitOverTwoReadsIsHandedOutOnceWhole) {
  port_.arrive("EMSD");
  EXPECT_EQ(Lines{}, pass());
  EXPECT_TRUE(lines_.keeping());
  port_.arrive("0\r");
  EXPECT_EQ(Lines{"EMSD0\r"}, pass());
  EXPECT_FALSE(lines_.keeping());
  EXPECT_EQ(Lines{}, pass());
}

// A module that sends no line end still gets its lines decoded, one quiet
// pass late; the bytes that come afterwards start a line of their own.
TEST_F(Assembly, BeginningWithoutFurtherBytesForAPassIsHandedOutAsItStands) {
  port_.arrive("B22:0050");
  EXPECT_EQ(Lines{}, pass());
  EXPECT_EQ(Lines{"B22:0050"}, pass());
  EXPECT_FALSE(lines_.keeping());
  port_.arrive("\r");
  EXPECT_EQ(Lines{"\r"}, pass());
}

// "B22:00" alone would store a capacity of 0: as long as the beginning
// grows from pass to pass it is kept.
TEST_F(Assembly, BeginningThatGrowsEveryPassIsKept) {
  for (const char* piece : {"B", "22", ":0", "0"}) {
    port_.arrive(piece);
    EXPECT_EQ(Lines{}, pass()) << piece;
  }
  port_.arrive("50\r");
  EXPECT_EQ(Lines{"B22:0050\r"}, pass());
}

TEST_F(Assembly, CompleteLinesBehindAKeptBeginningAllComeOutInOnePass) {
  port_.arrive("B03:0B");
  EXPECT_EQ(Lines{}, pass());
  port_.arrive("B8\rEMSD1\rB22:0050\rUST");
  EXPECT_EQ((Lines{"B03:0BB8\r", "EMSD1\r", "B22:0050\r"}), pass());
  EXPECT_TRUE(lines_.keeping());
  EXPECT_EQ(Lines{"UST"}, pass());
}

// A line is at most 31 bytes: longer ones come out in pieces of 31, also
// when the port hands them over in odd bits.
TEST_F(Assembly, LongLineComesOutInPiecesOf31) {
  const std::string payload(70, 'Y');
  const std::string line = "B27:" + payload + "\r";  // 75 bytes
  for (size_t at = 0; at < 50; at += 7) port_.arrive(line.substr(at, 7));
  EXPECT_EQ(Lines{line.substr(0, 31)}, pass());
  port_.arrive(line.substr(56));
  EXPECT_EQ((Lines{line.substr(31, 31), line.substr(62)}), pass());
  EXPECT_FALSE(lines_.keeping());
}

TEST_F(Assembly, CrLfGivesTwoLinesTheLoneLfOneOfThem) {
  port_.arrive("B22:0050\r\nEMSD0\r\n");
  EXPECT_EQ((Lines{"B22:0050\r", "\n", "EMSD0\r", "\n"}), pass());
}

TEST_F(Assembly, NulEndsALine) {
  port_.arrive(std::string("EMSD2\0\0B22", 10));
  EXPECT_EQ((Lines{std::string("EMSD2\0", 6), std::string(1, '\0')}), pass());
  EXPECT_EQ(Lines{"B22"}, pass());
}

}  // namespace
