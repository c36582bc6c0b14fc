// The driver socket: its messages, the published variables behind them, and
// who gets an answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dstate.h"
#include "log.h"
#include "socket_protocol.h"
#include "socket_server.h"

// The program is linked with --wrap=close: every close() of the driver's
// parts passes here, so a test can tell a descriptor closed twice.
namespace {
std::mutex gClosedMutex;
std::vector<int> gClosed;
}  // namespace

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  {
    std::lock_guard<std::mutex> lock(gClosedMutex);
    gClosed.push_back(fd);
  }
  return __real_close(fd);
}

namespace hbxtq_nut {
namespace {

TEST(NutSocketProtocol, ReadsEveryRequestUpsdSends) {
  struct Case {
    const char* line;
    Request kind;
    const char* name;
    const char* value;
    const char* tracking;
  };
  const Case cases[] = {
      {"DUMPALL", Request::kDumpAll, "", "", ""},
      {"PING", Request::kPing, "", "", ""},
      {"SET ups.delay.shutdown \"5\"", Request::kSet, "ups.delay.shutdown", "5", ""},
      {"SET ups.delay.shutdown \"5\" TRACKING 1bd3-cb49", Request::kSet, "ups.delay.shutdown", "5",
       "1bd3-cb49"},
      {"INSTCMD load.off", Request::kInstCmd, "load.off", "", ""},
      {"INSTCMD load.off 10 TRACKING 7", Request::kInstCmd, "load.off", "10", "7"},
      {"NOBROADCAST", Request::kUnknown, "", "", ""},
      {"SET ups.id", Request::kMalformed, "", "", ""},
      {"PING now", Request::kMalformed, "", "", ""},
      {"SET x \"open", Request::kMalformed, "", "", ""},
      {"", Request::kMalformed, "", "", ""},
  };
  for (const Case& c : cases) {
    const ServerMessage m = parseServerLine(c.line);
    EXPECT_EQ(m.kind, c.kind) << c.line;
    EXPECT_EQ(m.name, c.name) << c.line;
    EXPECT_EQ(m.value, c.value) << c.line;
    EXPECT_EQ(m.tracking, c.tracking) << c.line;
    EXPECT_EQ(m.error.empty(), c.kind != Request::kMalformed) << c.line;
  }
}

TEST(NutSocketProtocol, WritesTheDriversLines) {
  EXPECT_EQ(setInfoLine("ups.status", "OB LB"), "SETINFO ups.status \"OB LB\"");
  EXPECT_EQ(setFlagsLine("ups.delay.shutdown", "RW NUMBER"),
            "SETFLAGS ups.delay.shutdown RW NUMBER");
  EXPECT_EQ(addRangeLine("ups.delay.shutdown", 1, 10), "ADDRANGE ups.delay.shutdown 1 10");
  EXPECT_EQ(trackingLine("1bd3-cb49", Outcome::kInvalid), "TRACKING 1bd3-cb49 2");
  // The id is the client's: it stays one word whatever it holds.
  EXPECT_EQ(trackingLine("a b", Outcome::kSuccess), "TRACKING \"a b\" 0");
}

TEST(NutDstate, TellsOnlyChangesAndDumpsEverything) {
  Dstate d;
  EXPECT_EQ(d.set("device.type", "ups"), std::vector<std::string>{"SETINFO device.type \"ups\""});
  EXPECT_TRUE(d.set("device.type", "ups").empty());
  d.set("ups.delay.shutdown", "5");
  const std::vector<std::string> writable = {"SETFLAGS ups.delay.shutdown RW NUMBER",
                                             "ADDRANGE ups.delay.shutdown 1 10"};
  EXPECT_EQ(d.makeWritable("ups.delay.shutdown", 1, 10), writable);
  EXPECT_TRUE(d.makeWritable("ups.delay.shutdown", 1, 10).empty());
  EXPECT_TRUE(d.makeWritable("not.set", 1, 2).empty());
  d.set("ups.alarm", "EEPROM Access Fail");
  EXPECT_EQ(d.remove("ups.alarm"), std::vector<std::string>{"DELINFO ups.alarm"});
  EXPECT_TRUE(d.remove("ups.alarm").empty());

  const std::vector<std::string> staleDump = {"SETINFO device.type \"ups\"",
                                              "SETINFO ups.delay.shutdown \"5\"",
                                              writable[0],
                                              writable[1],
                                              "DATASTALE",
                                              "DUMPDONE"};
  EXPECT_EQ(d.dumpLines(), staleDump);
  EXPECT_EQ(d.setFresh(true), std::vector<std::string>{"DATAOK"});
  EXPECT_TRUE(d.setFresh(true).empty());
  EXPECT_EQ(d.dumpLines()[4], "DATAOK");
  EXPECT_EQ(d.setFresh(false), std::vector<std::string>{"DATASTALE"});
}

// A driver socket in a temporary folder and the clients that talk to it.
class NutSocketServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hbxtq-nut-socket-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    std::string error;
    ASSERT_TRUE(server_.listen(dir_ + "/hbxtq-test", &error)) << error;
  }
  void TearDown() override {
    server_.close();
    (void)rmdir(dir_.c_str());
    closeLog();  // the lines clients caused here leave the next test the whole bound
  }

  int connectClient(const std::string& name = "hbxtq-test") {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/" + name;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    return fd;
  }
  // One round of the driver's loop; every whole line is kept with its client.
  void pump() { pump(&server_); }
  void pump(SocketServer* server) {
    std::vector<pollfd> fds;
    server->addPollFds(&fds);
    ASSERT_GE(poll(fds.data(), fds.size(), 200), 0);
    server->handle(
        fds, 0, [this](int client, const std::string& line) { lines_.emplace_back(client, line); });
  }
  // Whether the server closed `fd`'s other end: what it sent before is read
  // up to the end.
  static bool closedByServer(int fd) {
    char buffer[65536];
    for (size_t total = 0; total <= SocketServer::kMaxPending;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) return false;
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return got == 0;
      total += static_cast<size_t>(got);
    }
    return false;
  }
  static std::vector<int> closedDuring(const std::function<void()>& action) {
    {
      std::lock_guard<std::mutex> lock(gClosedMutex);
      gClosed.clear();
    }
    action();
    std::lock_guard<std::mutex> lock(gClosedMutex);
    return gClosed;
  }
  static std::string readSome(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) return "";
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

  std::string dir_;
  SocketServer server_;
  std::vector<std::pair<int, std::string>> lines_;
};

TEST_F(NutSocketServer, AnswerForAClientThatLeftReachesNoNewcomer) {
  const int first = connectClient();
  pump();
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
  EXPECT_EQ("PONG\n", readSome(second));
  (void)close(second);
}

// A client dropped while its output is written (it left with output unread)
// is closed once and never read again: in a program with threads a second
// close() can take a descriptor another thread has just opened.
TEST_F(NutSocketServer, ClientDroppedOnTheWritePathIsClosedOnce) {
  const int leaver = connectClient();
  pump();
  ASSERT_EQ(server_.clients(), 1u);
  // More than the socket takes, less than the limit: the rest waits in the driver.
  server_.send(1, {std::string(SocketServer::kMaxPending - 4096, 'x')});
  ASSERT_EQ(server_.clients(), 1u);
  (void)close(leaver);

  const std::vector<int> closed = closedDuring([this] { pump(); });
  EXPECT_EQ(server_.clients(), 0u);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(server_.takeDeparted(), std::vector<int>{1});
}

// Beyond the limit a newcomer is closed at once; the clients already there
// keep their place, and a place that frees up is taken again.
TEST_F(NutSocketServer, RefusesClientsBeyondTheLimit) {
  std::vector<int> admitted;
  for (size_t i = 0; i < SocketServer::kMaxClients; ++i) {
    admitted.push_back(connectClient());
    pump();
  }
  ASSERT_EQ(server_.clients(), SocketServer::kMaxClients);
  logToStderr(true);
  testing::internal::CaptureStderr();
  for (int extra = 0; extra < 3; ++extra) {
    const int refused = connectClient();
    pump();
    EXPECT_TRUE(closedByServer(refused));
    (void)close(refused);
  }
  // Said once for the three.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "16 clients connected already: refusing new ones\n");
  EXPECT_EQ(server_.clients(), SocketServer::kMaxClients);
  ASSERT_EQ(5, write(admitted[0], "PING\n", 5));
  pump();
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], std::make_pair(1, std::string("PING")));

  (void)close(admitted.back());
  pump();
  testing::internal::CaptureStderr();
  const int later = connectClient();
  pump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "taking clients again, 3 refused meanwhile\n");
  logToStderr(false);
  EXPECT_EQ(server_.clients(), SocketServer::kMaxClients);
  ASSERT_EQ(5, write(later, "PING\n", 5));
  pump();
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1].first,
            static_cast<int>(SocketServer::kMaxClients) + 1);  // refusals take no number
  for (const int fd : admitted) (void)close(fd);
  (void)close(later);
}

// With every slot taken, a newcomer takes the place of a client that has
// said nothing for the idle limit: one that never sent a line (upsd sends
// DUMPALL as it connects); a client that spoke, the one silent longest, only
// once every client has spoken (silent newcomers never push upsd out);
// before the limit it is refused.
TEST(NutSocketServerIdle, ANewcomerReplacesTheClientSilentLongest) {
  char tmpl[] = "/tmp/hbxtq-nut-idle-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string path = std::string(tmpl) + "/hbxtq-test";
  const std::chrono::milliseconds limit(300);
  SocketServer server(limit);
  std::string error;
  ASSERT_TRUE(server.listen(path, &error)) << error;
  auto pump = [&server] {
    std::vector<pollfd> fds;
    server.addPollFds(&fds);
    ASSERT_GE(poll(fds.data(), fds.size(), 50), 0);
    server.handle(fds, 0, [](int, const std::string&) {});
  };
  std::vector<int> fds;  // client number k has fds[k - 1]
  auto connectOne = [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    fds.push_back(fd);
    pump();
  };
  auto say = [&](int number) {
    ASSERT_EQ(5, write(fds[number - 1], "PING\n", 5));
    pump();
  };
  for (size_t i = 0; i < SocketServer::kMaxClients; ++i) connectOne();
  for (int number = 1; number <= 16; ++number) {
    if (number != 5 && number != 9) say(number);  // 5 and 9 never speak
  }
  server.takeDeparted();
  auto refused = [&] {
    connectOne();
    EXPECT_EQ(server.takeDeparted(), std::vector<int>{});
    EXPECT_EQ(server.clients(), SocketServer::kMaxClients);
    (void)close(fds.back());  // it has no number
    fds.pop_back();
  };
  refused();  // too early
  usleep(350000);
  say(2);
  for (const int gone : {5, 9}) {
    connectOne();  // 17, then 18, silent
    EXPECT_EQ(server.takeDeparted(), std::vector<int>{gone});
    EXPECT_EQ(server.clients(), SocketServer::kMaxClients);
  }
  refused();  // silent ones are there, young: no speaker makes room
  say(17);
  say(18);
  for (const int gone : {1, 3}) {  // then 4, 6, ...
    connectOne();
    EXPECT_EQ(server.takeDeparted(), std::vector<int>{gone});
    EXPECT_EQ(server.clients(), SocketServer::kMaxClients);
    say(static_cast<int>(fds.size()));
  }
  for (const int fd : fds) (void)close(fd);
  server.close();
  (void)rmdir(tmpl);
}

// upsd asks for the dump as it connects and then says nothing while the
// driver talks: around it, clients that keep talking (PING) and silent
// newcomers. With every slot taken and every client past the idle limit
// (0 here), a newcomer replaces the client silent longest, which is upsd
// when the crowd talks, unless the loop kept upsd's place (as it does on
// DUMPALL). Clients are numbered as they come: the upsds, the speakers, the
// silent ones, then three newcomers, 17 to 19.
TEST_F(NutSocketServer, UpsdIsNeverTheOneReplaced) {
  struct Crowd {
    int upsds, speakers, silent;
    std::vector<int> replaced;  // by the three newcomers, in turn
  };
  const Crowd crowds[] = {
      {1, 15, 0, {2, 17, 18}},                  // the speaker silent longest, then the newcomers
      {2, 14, 0, {3, 17, 18}},                  // two upsds (one on its way out, say): both kept
      {1, 7, 8, {9, 10, 11}},                   // the silent ones connected longest
      {1, 0, 15, {2, 3, 4}},   {16, 0, 0, {}},  // every place kept: newcomers refused
  };
  for (const Crowd& crowd : crowds) {
    SCOPED_TRACE(testing::Message() << crowd.upsds << " upsd, " << crowd.speakers << " speakers, "
                                    << crowd.silent << " silent");
    SocketServer server(std::chrono::milliseconds(0));
    std::string error;
    ASSERT_TRUE(server.listen(dir_ + "/crowd", &error)) << error;
    std::vector<int> fds;
    const auto join = [&](const char* line) {
      fds.push_back(connectClient("crowd"));
      pump(&server);
      if (*line != '\0') {
        ASSERT_EQ(write(fds.back(), line, std::strlen(line)),
                  static_cast<ssize_t>(std::strlen(line)));
        pump(&server);
      }
    };
    lines_.clear();
    for (int i = 0; i < crowd.upsds; ++i) join("DUMPALL\n");
    for (const auto& [client, line] : lines_) {
      if (line == "DUMPALL") server.keepPlace(client);
    }
    for (int i = 0; i < crowd.speakers; ++i) join("PING\n");
    for (int i = 0; i < crowd.silent; ++i) join("");
    ASSERT_EQ(server.clients(), SocketServer::kMaxClients);
    ASSERT_TRUE(server.takeDeparted().empty());
    std::vector<int> replaced;
    for (int newcomer = 0; newcomer < 3; ++newcomer) {
      join("");
      for (const int gone : server.takeDeparted()) replaced.push_back(gone);
      EXPECT_EQ(server.clients(), SocketServer::kMaxClients);
    }
    EXPECT_EQ(replaced, crowd.replaced);
    for (const int fd : fds) (void)close(fd);
    server.close();
  }
}

// Clients that never read: each stays under its own limit, but together
// they pass the total, and the newest go first.
TEST_F(NutSocketServer, DropsTheNewestWhenAllUnreadOutputPassesTheTotal) {
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(connectClient());
    pump();
  }
  server_.takeDeparted();
  const std::string chunk(SocketServer::kMaxPending - 4096, 'x');
  logToStderr(true);
  testing::internal::CaptureStderr();
  for (int number = 1; number <= 12; ++number) server_.send(number, {chunk});
  const std::string said = testing::internal::GetCapturedStderr();
  logToStderr(false);

  const std::vector<int> gone = server_.takeDeparted();
  ASSERT_FALSE(gone.empty());
  EXPECT_LT(server_.clients(), 12u);
  // Each dropped client was newer than every one kept.
  EXPECT_EQ(*std::min_element(gone.begin(), gone.end()), static_cast<int>(server_.clients()) + 1);
  std::string dropped;
  for (const int number : gone) {
    EXPECT_TRUE(closedByServer(silent[number - 1])) << number;
    dropped += "client " + std::to_string(number) +
               ": the clients' unread output passed 4194304 bytes: dropped\n";
  }
  EXPECT_EQ(said, dropped);
  for (const int fd : silent) (void)close(fd);
}

}  // namespace
}  // namespace hbxtq_nut
