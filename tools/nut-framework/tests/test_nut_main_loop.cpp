// A driver of a few lines on the framework, and what a client of its socket
// sees: the dump as ups.conf has it, PING, SET and INSTCMD handed to the
// driver and answered, a TRACKING id too long refused before the driver
// hears of it, and the client's leaving told to the driver.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "main_loop.h"
#include "publisher.h"
#include "temp_dir.h"
#include "ups_driver.h"

namespace hbxtq_nut {
namespace {

// Publishes what a UPS would, takes SET of its one writable variable, knows
// no command. Its lists are read once the loop has stopped.
class TinyDriver : public UpsDriver {
 public:
  explicit TinyDriver(Publisher* ups) : ups_(ups) {
    ups_->publish("device.type", "ups");
    ups_->publish("device.mfr", "Tiny");
    ups_->publish("battery.charge.low", "20");
    ups_->publish("battery.charge", "15");
    ups_->publish("ups.delay.shutdown", "5");
    ups_->makeWritable("ups.delay.shutdown", 1, 10);
    ups_->publishStatus("OL");
    ups_->setFresh(true);
  }
  void start(std::function<void()> ready) override { ready(); }
  std::string notReady() const override { return ""; }
  int wakeFd() const override { return -1; }
  void update(Clock::time_point) override { ++updates; }
  Clock::time_point due() const override { return Clock::time_point::max(); }
  void set(int client, const ServerMessage& request) override {
    sets.push_back(request.name + "=" + request.value);
    ups_->publish(request.name, request.value);
    ups_->answer(client, request.tracking, Outcome::kSuccess);
  }
  void instantCommand(int client, const ServerMessage& request) override {
    ups_->answer(client, request.tracking, Outcome::kUnknown);
  }
  void clientLeft(int client) override { left.push_back(client); }
  void stop() override {}

  int updates = 0;
  std::vector<std::string> sets;
  std::vector<int> left;

 private:
  Publisher* const ups_;
};

class NutMainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    std::string error;
    ASSERT_TRUE(server_.listen(path(), &error)) << error;
    ASSERT_EQ(0, pipe(stop_));
  }
  void TearDown() override {
    for (const int fd : stop_) (void)close(fd);
    server_.close();
  }

  std::string path() const { return dir_.path() + "/tiny-ups"; }

  int connectClient() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path().c_str(), path().size() + 1);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    return fd;
  }
  static void say(int fd, const std::string& lines) {
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  // The client's lines up to and with `last`; a generous bound, no sleeps.
  static std::vector<std::string> linesUntil(int fd, const std::string& last) {
    std::vector<std::string> lines;
    std::string pending;
    while (lines.empty() || lines.back() != last) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    return lines;
  }

  TempDir dir_{"hbxtq-nut-loop"};
  SocketServer server_;
  int stop_[2] = {-1, -1};
};

TEST_F(NutMainLoop, AClientSeesTheDriverAsUpsConfHasIt) {
  ConfVariables conf;
  conf.overrides = {{"device.mfr", "Rack 2"}};
  conf.defaults = {{"battery.voltage.nominal", "12"}, {"battery.charge", "99"}};
  conf.ignoreLowBattery = true;
  Publisher ups(conf, &server_);
  TinyDriver driver(&ups);
  ups.publishConfVariables();
  MainLoop loop(&driver, &ups, &server_);
  int hooks = 0;
  loop.whenStarted([&hooks] { ++hooks; }, std::chrono::seconds(0));
  driver.start([&loop] { loop.started(); });
  std::thread serving([&] { loop.run(stop_[0]); });

  const int client = connectClient();
  say(client, "DUMPALL\nPING\n");
  EXPECT_EQ(linesUntil(client, "PONG"),
            (std::vector<std::string>{
                "SETINFO device.type \"ups\"",
                "SETINFO device.mfr \"Rack 2\"",  // override.
                "SETINFO battery.charge.low \"20\"",
                "SETINFO battery.charge \"15\"",  // the driver's own, over default.
                "SETINFO ups.delay.shutdown \"5\"",
                "SETFLAGS ups.delay.shutdown RW NUMBER",
                "ADDRANGE ups.delay.shutdown 1 10",
                "SETINFO ups.status \"OL LB\"",  // ignorelb: 15 below 20
                "SETINFO battery.voltage.nominal \"12\"",
                "DATAOK",
                "DUMPDONE",
                "PONG",
            }));

  const std::string longId(kMaxTrackingId + 1, 'x');
  say(client,
      "SET ups.delay.shutdown \"7\" TRACKING a-1\nINSTCMD load.off TRACKING a-2\n"
      "SET ups.delay.shutdown \"8\" TRACKING " +
          longId + "\nFOO bar\nPING\n");
  EXPECT_EQ(linesUntil(client, "PONG"),
            (std::vector<std::string>{"SETINFO ups.delay.shutdown \"7\"", "TRACKING a-1 0",
                                      "TRACKING a-2 1", "TRACKING " + longId + " 2", "PONG"}));
  (void)close(client);

  // A newcomer answered after the first left: the loop saw it leave by then,
  // and tells the driver before it stops.
  const int second = connectClient();
  say(second, "PING\n");
  EXPECT_EQ(linesUntil(second, "PONG"), std::vector<std::string>{"PONG"});
  ASSERT_EQ(1, write(stop_[1], "x", 1));
  serving.join();
  EXPECT_EQ(driver.sets, std::vector<std::string>{"ups.delay.shutdown=7"});
  EXPECT_GE(driver.updates, 1);
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(driver.left, std::vector<int>{1});
  (void)close(second);
}

// A driver that is never ready and has a clock of its own: the loop wakes
// at its due time with nothing else to wake it (no client, no descriptor),
// and once upsdrvctl's wait is over it goes to the background saying why.
class WaitingDriver : public UpsDriver {
 public:
  void start(std::function<void()>) override {}
  std::string notReady() const override { return "no answer from the device yet"; }
  int wakeFd() const override { return -1; }
  void update(Clock::time_point now) override {
    if (updates++ == 0) due_ = now + std::chrono::milliseconds(100);
    if (now >= due_) {
      due_ = Clock::time_point::max();
      ++dueTurns;
    }
  }
  Clock::time_point due() const override { return due_; }
  void set(int, const ServerMessage&) override {}
  void instantCommand(int, const ServerMessage&) override {}
  void clientLeft(int) override {}
  void stop() override {}

  std::atomic<int> updates{0};
  std::atomic<int> dueTurns{0};

 private:
  Clock::time_point due_ = Clock::time_point::max();
};

TEST_F(NutMainLoop, SleepsUntilTheDriverIsDueAndSaysWhyItIsNotReady) {
  const std::string logPath = dir_.path() + "/tiny.log";
  openLog("tiny", 0, false);
  logToStderr(false);
  std::string error;
  ASSERT_EQ(logToFile(logPath, &error), LogFile::kOpened) << error;
  Publisher ups(ConfVariables(), &server_);
  WaitingDriver driver;
  MainLoop loop(&driver, &ups, &server_);
  std::atomic<bool> detached{false};
  loop.whenStarted([&detached] { detached = true; }, std::chrono::seconds(0));
  driver.start([] {});
  std::thread serving([&] { loop.run(stop_[0]); });
  for (int i = 0; i < 500 && driver.dueTurns == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // 5 s at most
  ASSERT_EQ(1, write(stop_[1], "x", 1));
  serving.join();
  closeLog();
  EXPECT_EQ(driver.dueTurns, 1) << "woken at its due time";
  EXPECT_TRUE(detached);
  std::ifstream in(logPath);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("warning: no answer from the device yet; going to the background after 0 s"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace hbxtq_nut
