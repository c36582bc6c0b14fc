// The driver socket: its messages, the published variables behind them, and
// who gets an answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dstate.h"
#include "socket_protocol.h"
#include "socket_server.h"

namespace hbxtq_nut {
namespace {

// An empty error string goes with both understood and unknown requests; only malformed lines carry
// an error. NOBROADCAST is well formed but not handled, so it is unknown, while a SET without its
// value, a PING with an extra word, an unclosed quote and an empty line are malformed and leave
// the name, value and tracking id empty.
TEST(NutSocketProtocol, ReadsEveryRequestUpsdSends) {
  struct Case {
    const char* line;
    Request kind;
    const char* name;
    const char* value;
    const char* tracking;
  };
  const Case cases[] = {
      {"DUMPALL", Request::dumpAll, "", "", ""},
      {"PING", Request::ping, "", "", ""},
      {"SET ups.delay.shutdown \"5\"", Request::set, "ups.delay.shutdown", "5", ""},
      {"SET ups.delay.shutdown \"5\" TRACKING 1bd3-cb49", Request::set, "ups.delay.shutdown", "5",
       "1bd3-cb49"},
      {"INSTCMD load.off", Request::instCmd, "load.off", "", ""},
      {"INSTCMD load.off 10 TRACKING 7", Request::instCmd, "load.off", "10", "7"},
      {"NOBROADCAST", Request::unknown, "", "", ""},
      {"SET ups.id", Request::malformed, "", "", ""},
      {"PING now", Request::malformed, "", "", ""},
      {"SET x \"open", Request::malformed, "", "", ""},
      {"", Request::malformed, "", "", ""},
  };
  for (const Case& c : cases) {
    const ServerMessage m = parseServerLine(c.line);
    EXPECT_EQ(m.kind, c.kind) << c.line;
    EXPECT_EQ(m.name, c.name) << c.line;
    EXPECT_EQ(m.value, c.value) << c.line;
    EXPECT_EQ(m.tracking, c.tracking) << c.line;
    EXPECT_EQ(m.error.empty(), c.kind != Request::malformed) << c.line;
  }
}

// The lines come back without a line end. Values are quoted, but flags are bare words, since RW
// and NUMBER are two separate flags.
TEST(NutSocketProtocol, WritesTheDriversLines) {
  EXPECT_EQ(setInfoLine("ups.status", "OB LB"), "SETINFO ups.status \"OB LB\"");
  EXPECT_EQ(setFlagsLine("ups.delay.shutdown", "RW NUMBER"),
            "SETFLAGS ups.delay.shutdown RW NUMBER");
  EXPECT_EQ(addRangeLine("ups.delay.shutdown", 1, 10), "ADDRANGE ups.delay.shutdown 1 10");
  EXPECT_EQ(trackingLine("1bd3-cb49", Outcome::invalid), "TRACKING 1bd3-cb49 2");
  // The id is the client's: it stays one word whatever it holds.
  EXPECT_EQ(trackingLine("a b", Outcome::success), "TRACKING \"a b\" 0");
}

// Each change returns the lines to send to clients, and an empty vector means that nothing
// changed. The steps build on one Dstate, so their order matters.
TEST(NutDstate, TellsOnlyChangesAndDumpsEverything) {
  Dstate d;
  EXPECT_EQ(d.set("device.type", "ups"), std::vector<std::string>{"SETINFO device.type \"ups\""});
  EXPECT_TRUE(d.set("device.type", "ups").empty());
  d.set("ups.delay.shutdown", "5");
  const std::vector<std::string> writable = {"SETFLAGS ups.delay.shutdown RW NUMBER",
                                             "ADDRANGE ups.delay.shutdown 1 10"};
  // The first call gives both lines; repeating it with the same range gives none, and neither does
  // naming a variable that was never set.
  EXPECT_EQ(d.makeWritable("ups.delay.shutdown", 1, 10), writable);
  EXPECT_TRUE(d.makeWritable("ups.delay.shutdown", 1, 10).empty());
  EXPECT_TRUE(d.makeWritable("not.set", 1, 2).empty());
  d.set("ups.alarm", "EEPROM Access Fail");
  EXPECT_EQ(d.remove("ups.alarm"), std::vector<std::string>{"DELINFO ups.alarm"});
  EXPECT_TRUE(d.remove("ups.alarm").empty());

  // The removed ups.alarm is absent, the flags and range follow their variable, and the data
  // counts as stale until setFresh(true) is called. DUMPDONE ends the dump.
  const std::vector<std::string> staleDump = {"SETINFO device.type \"ups\"",
                                              "SETINFO ups.delay.shutdown \"5\"",
                                              writable[0],
                                              writable[1],
                                              "DATASTALE",
                                              "DUMPDONE"};
  EXPECT_EQ(d.dumpLines(), staleDump);
  EXPECT_EQ(d.setFresh(true), std::vector<std::string>{"DATAOK"});
  EXPECT_TRUE(d.setFresh(true).empty());
  // Index 4 follows two SETINFO lines, SETFLAGS and ADDRANGE.
  EXPECT_EQ(d.dumpLines()[4], "DATAOK");
  EXPECT_EQ(d.setFresh(false), std::vector<std::string>{"DATASTALE"});
}

// A driver socket in a temporary folder and the clients that talk to it.
class NutSocketServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/hbxtq-nut-socket-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    std::string error;
    ASSERT_TRUE(server_.listen(dir_ + "/hbxtq-test", &error)) << error;
  }
  void TearDown() override {
    // The server closes before rmdir, which removes only an empty folder.
    server_.close();
    (void)rmdir(dir_.c_str());
  }

  // connect can succeed while the connection still waits to be accepted, so a pump() must follow
  // before the server knows the client. The caller closes the descriptor.
  int connectClient() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/hbxtq-test";
    // The extra byte copies the terminating null; the path here is 39 characters, well within
    // sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    return fd;
  }
  // One round of the driver's loop; every whole line is kept with its client.
  void pump() {
    // Built anew each round, because clients come and go between rounds.
    std::vector<pollfd> fds;
    server_.addPollFds(&fds);
    ASSERT_GE(poll(fds.data(), fds.size(), 200), 0);
    server_.handle(
        fds, 0, [this](int client, const std::string& line) { lines_.emplace_back(client, line); });
  }
  // Returns an empty string on timeout, end of stream or error alike. It reads once, at most 256
  // bytes, which is enough for one short answer.
  static std::string readSome(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) return "";
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

  std::string dir_;
  SocketServer server_;
  // Kept across rounds, so a test's second line is at index 1.
  std::vector<std::pair<int, std::string>> lines_;
};

TEST_F(NutSocketServer, AnswerForAClientThatLeftReachesNoNewcomer) {
  const int first = connectClient();
  pump();
  // What the line says does not matter here; it only makes the server reveal the number it gave
  // this client.
  ASSERT_EQ(4, write(first, "SET\n", 4));
  pump();
  ASSERT_EQ(1u, lines_.size());
  const int leaver = lines_[0].first;
  (void)close(first);
  pump();  // the driver sees it go

  const int second = connectClient();  // most likely on the same descriptor
  pump();
  ASSERT_EQ(5, write(second, "PING\n", 5));
  pump();
  ASSERT_EQ(2u, lines_.size());
  const int newcomer = lines_[1].first;
  EXPECT_NE(leaver, newcomer);

  server_.send(leaver, {"TRACKING a1 0"});
  server_.send(newcomer, {"PONG"});
  // Had the leaver's answer reached this client, it would come first in the stream and the
  // comparison would fail. The line end is added by send.
  EXPECT_EQ("PONG\n", readSome(second));
  (void)close(second);
}

}  // namespace
}  // namespace hbxtq_nut
