// The host's commands as the simulator, its replay and the replay's reading
// of a trace all take them from the host's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_commands.h"

namespace {

TEST(HostCommands, CommandsOutOfTheHostsPieces) {
  const std::string longest(hbxtq_sim::HostCommands::kMaxCommand, 'A');
  struct Case {
    const char* story;
    std::vector<std::string> pieces;  // as the reads return them
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"one command", {"USTG\r"}, {"USTG"}},
      {"two in one read", {"USTG\rB03\r"}, {"USTG", "B03"}},
      {"one over three reads", {"B", "0", "3\r"}, {"B03"}},
      {"a terminal's CR LF, and LF alone", {"USTG\r\n", "B22\n"}, {"USTG", "B22"}},
      {"empty lines mean nothing", {"\r\r\n\n", "B04\r", "\r"}, {"B04"}},
      {"no line end yet: nothing", {"UVLG"}, {}},
      {"the longest kept whole", {longest + "\r"}, {longest}},
      {"longer is cut, across reads too", {longest, "BBB\rUSTG\r"}, {longest, "USTG"}},
      {"other bytes are the command's", {"\x01 a\tb\r"}, {"\x01 a\tb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    hbxtq_sim::HostCommands host;
    std::vector<std::string> got;
    for (const std::string& piece : c.pieces)
      host.take(piece, [&](const std::string& command) { got.push_back(command); });
    EXPECT_EQ(got, c.commands);
  }
}

// A line gone dead forgets what the host had begun.
TEST(HostCommands, ClearForgetsTheCommandBegun) {
  hbxtq_sim::HostCommands host;
  std::vector<std::string> got;
  const auto keep = [&](const std::string& command) { got.push_back(command); };
  host.take("US", keep);
  host.clear();
  host.take("B03\r", keep);
  EXPECT_EQ(got, std::vector<std::string>{"B03"});
}

}  // namespace
