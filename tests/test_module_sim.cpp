// The module simulator answers like the module: the host side of the
// pseudo-terminal writes commands and reads exactly what comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>

#include "descriptor_limit.h"
#include "module_sim.h"
#include "process_counts.h"
#include "pty_port.h"

namespace hbxtq_test {
namespace {

using hbxtq_sim::ModuleSim;
using std::chrono::milliseconds;

// Reads from `fd` until `enough` holds for what was read, or `timeout`.
template <typename Pred>
std::string readUntil(int fd, Pred enough, milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!enough(got)) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string readBytes(int fd, size_t count, milliseconds timeout = milliseconds(5000)) {
  return readUntil(
      fd, [count](const std::string& s) { return s.size() >= count; }, timeout);
}

// Whatever arrives within `quiet`.
std::string readQuiet(int fd, milliseconds quiet) {
  return readUntil(
      fd, [](const std::string&) { return false; }, quiet);
}

void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The host's end of the line: the pty fixture's slave.
class ModuleSimTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModuleSim> start(ModuleSim::Builder builder) {
    std::string error;
    auto module = builder.build(pty_.masterFd(), &error);
    EXPECT_TRUE(module) << error;
    return module;
  }
  // Sends `command` and CR, returns the next `size` bytes.
  std::string ask(const std::string& command, size_t size) {
    writeAll(host(), command + "\r");
    return readBytes(host(), size);
  }
  int host() const { return pty_.slaveFd(); }

  PtyPort pty_;
};

TEST_F(ModuleSimTest, AnswersEveryQueryOfTheHost) {
  auto sim = start(ModuleSim::Builder()
                       .version("V1.02")
                       .temperatureTenthsKelvin(3000)
                       .capacity(80)
                       .flags("101")
                       .inputLostDelay(120)
                       .cutOffDelay(5)
                       .batteryLife(100)
                       .batteryVoltage(12600)
                       .reply("ATSN", "SN-0001"));
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"ATF0", "ATF0:V1.02\r"},
      {"USTG", "USTG:101\r"},
      {"B03", "B03:0BB8\r"},
      {"B22", "B22:0050\r"},
      {"B11", "B11:0064\r"},
      {"B04", "B04:3138\r"},
      {"UVLG", "UVLG:0078\r"},
      {"UCFG", "UCFG:0005\r"},
      {"ATSN", "ATSN:SN-0001\r"},
      // An accepted setting is what the module answers afterwards.
      {"UVLS012c", "OK\r"},
      {"UVLG", "UVLG:012C\r"},
      {"UCFS000a", "OK\r"},
      {"UCFG", "UCFG:000A\r"},
      // Malformed settings are refused.
      {"UVLS12", "ERR\r"},
      {"UCFSzzzz", "ERR\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(c.command, std::string(c.reply).size()), c.reply) << c.command;
  }
  EXPECT_EQ(sim->inputLostDelay(), 300);
  EXPECT_EQ(sim->cutOffDelay(), 10);
  EXPECT_EQ(sim->commandCount("UVLG"), 2u);
  EXPECT_EQ(sim->lastCommand(), "UCFSzzzz");
  EXPECT_EQ(sim->commandsReceived(), sizeof cases / sizeof cases[0]);

  // No answer to a query it does not know: the next reply comes first.
  EXPECT_EQ(ask("B99", 0), "");
  EXPECT_EQ(ask("B22", 9), "B22:0050\r");
  EXPECT_EQ(sim->commandCount("B99"), 1u);
}

TEST_F(ModuleSimTest, RuntimeControlsChangeTheAnswers) {
  auto sim = start(ModuleSim::Builder());
  sim->setTemperature(2982);
  sim->setCapacity(0x4F);
  sim->setFlags("010");
  sim->setVersion("V2");
  EXPECT_EQ(ask("B03", 9), "B03:0BA6\r");
  EXPECT_EQ(ask("B22", 9), "B22:004F\r");
  EXPECT_EQ(ask("USTG", 9), "USTG:010\r");
  EXPECT_EQ(ask("ATF0", 8), "ATF0:V2\r");

  sim->refuseSettings(true);
  EXPECT_EQ(ask("UVLS0003", 4), "ERR\r");
  EXPECT_EQ(sim->inputLostDelay(), 120);  // unchanged

  sim->silent(true);
  writeAll(host(), "ATF0\rB03\r");
  ASSERT_TRUE(sim->waitForCommand("B03", 2, milliseconds(3000)));
  EXPECT_EQ(readQuiet(host(), milliseconds(200)), "");
  EXPECT_EQ(sim->commandCount("ATF0"), 2u);

  sim->silent(false);
  sim->sendEmergency('3');
  sim->sendRaw(std::string("\x80\0%n", 4));
  EXPECT_EQ(readBytes(host(), 10), std::string("EMSD3\r\x80\0%n", 10));
  EXPECT_TRUE(sim->waitDrained(milliseconds(3000)));
  EXPECT_EQ(sim->linesSent(), 6u);  // five replies and the emergency; raw bytes are no line
}

TEST_F(ModuleSimTest, EndsLinesAsConfigured) {
  const struct {
    const char* end;
    const char* wire;
  } cases[] = {
      {"\r", "B22:0050\r"}, {"\r\n", "B22:0050\r\n"}, {"\n", "B22:0050\n"}, {"", "B22:0050"}};
  auto sim = start(ModuleSim::Builder());
  for (const auto& c : cases) {
    sim->setLineEnd(c.end);
    const std::string wire = c.wire;
    EXPECT_EQ(ask("B22", wire.size()), wire);
    // Nothing more follows (the next reply starts cleanly).
    EXPECT_EQ(ask("USTG", 8 + std::string(c.end).size()), std::string("USTG:111") + c.end);
  }
}

TEST_F(ModuleSimTest, LineFaultsKeepTheStreamInOrder) {
  // Each line in two writes a long second apart: the first read sees only
  // the first half, and an emergency raised meanwhile waits its turn.
  auto sim = start(ModuleSim::Builder().splitLines(milliseconds(1000), 4).garbage("#", 2));
  writeAll(host(), "B22\r");
  ASSERT_TRUE(sim->waitForCommand("B22", 1, milliseconds(3000)));
  sim->sendEmergency('0');
  EXPECT_EQ(readBytes(host(), 4), "B22:");
  EXPECT_EQ(readBytes(host(), 5 + 1 + 6), "0050\r#EMSD0\r");

  sim->noSplit();
  sim->setGarbage("", 0);
  sim->setReplyDelay(milliseconds(1000));
  writeAll(host(), "B03\r");
  EXPECT_EQ(readQuiet(host(), milliseconds(200)), "");  // not before its time
  EXPECT_EQ(readBytes(host(), 9), "B03:0BB8\r");
}

TEST_F(ModuleSimTest, WakesOnlyForWork) {
  auto sim = start(ModuleSim::Builder());
  EXPECT_EQ(ask("B22", 9), "B22:0050\r");
  const size_t before = sim->wakeUps();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ask("B22", 9), "B22:0050\r");
  // One turn per command: read it, answer it, wait again.
  const size_t turns = sim->wakeUps() - before;
  EXPECT_GE(turns, 20u);
  EXPECT_LE(turns, 22u);
  // Nothing to read, nothing due: the thread sleeps.
  const size_t idle = sim->wakeUps();
  EXPECT_EQ(readQuiet(host(), milliseconds(500)), "");
  EXPECT_EQ(idle, sim->wakeUps());
}

// While the host has the slave closed the master reads EIO; the module waits
// without spinning and answers again once the port is opened.
TEST(ModuleSimHangup, SurvivesTheHostClosingThePort) {
  int master = -1;
  int slave = -1;
  char name[PATH_MAX] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  {
    std::string error;
    auto sim = ModuleSim::Builder().build(master, &error);
    ASSERT_TRUE(sim) << error;
    ASSERT_EQ(close(slave), 0);

    rusage before;
    rusage after;
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    usleep(500000);  // half a second hung up
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    auto micros = [](const rusage& r) {
      return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
             r.ru_stime.tv_usec;
    };
    // A spinning loop would burn the whole half second.
    EXPECT_LT(micros(after) - micros(before), 250000L);

    slave = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    writeAll(slave, "ATF0\r");
    EXPECT_EQ(readBytes(slave, 11), "ATF0:V1.02\r");
  }  // the module stops while the port is open
  EXPECT_EQ(close(slave), 0);
  EXPECT_EQ(close(master), 0);
}

// A module that cannot start says why in one line, and holds nothing.
TEST(ModuleSimStart, ACauseInsteadOfAnException) {
  if (DescriptorLimit::kSanitizerNeedsDescriptors) {
    GTEST_SKIP() << "the sanitizer's vptr check needs descriptors of its own";
  }
  PtyPort pty;
  struct Case {
    const char* story;
    int fd;
    std::optional<int> freeDescriptors;  // none: no limit
    std::string error;
  };
  const Counts before = counts();
  const Case cases[] = {
      {"no descriptor", -1, std::nullopt,
       "module simulator: bad master descriptor: Bad file descriptor"},
      {"no room for the pipe", pty.masterFd(), 0, "module simulator: pipe: Too many open files"},
      {"room for half a pipe", pty.masterFd(), 1, "module simulator: pipe: Too many open files"},
      {"room for the pipe", pty.masterFd(), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    std::string error;
    std::unique_ptr<ModuleSim> module;
    {
      std::optional<DescriptorLimit> limit;
      if (c.freeDescriptors) {
        ASSERT_TRUE(limit.emplace(*c.freeDescriptors).lowered());
      }
      module = ModuleSim::Builder().build(c.fd, &error);
    }
    EXPECT_EQ(c.error.empty(), module != nullptr);
    EXPECT_EQ(c.error, error);
  }
  EXPECT_EQ(before.fds, counts().fds) << "a failed start keeps nothing open";
}

}  // namespace
}  // namespace hbxtq_test
