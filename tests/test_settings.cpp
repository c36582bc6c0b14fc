// The firmware version and the two delay settings: range checks, the command
// bytes, how the module's reply is judged and what an accepted setting
// changes.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_INFORMATION;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

// Tears the process-wide device down before the port and the host it uses go,
// also when a test ends early.
struct DeviceTeardown {
  ~DeviceTeardown() { EXPECT_EQ(0, DOdaUPSDelDevice()); }
};

using Clock = std::chrono::steady_clock;
using Setter = std::string (atHBXTQ::*)(int);
using Field = std::atomic<uint16_t> atHBXTQ::*;

const Setter kInputLost = &atHBXTQ::setDCinLostDelayTime;
const Setter kCutOff = &atHBXTQ::setDCoutCutOffDelayTime;

// Plays the module for one waiting exchange: waits for `command` and answers
// it at once with `reply` ("" stays silent). The answer has to be there
// within the 200 ms the exchange waits after its write.
class ModuleAnswer {
 public:
  ModuleAnswer(PtyPort& port, std::string command, std::string reply)
      : thread_([this, &port, command, reply] {
          seen_ = port.receiveUntil(command, 5s);
          if (!reply.empty() && seen_.find(command) != std::string::npos) port.send(reply);
        }) {}
  ~ModuleAnswer() {
    if (thread_.joinable()) thread_.join();
  }
  // Everything the module received up to and including the command.
  std::string seen() {
    thread_.join();
    return seen_;
  }

 private:
  std::string seen_;
  std::thread thread_;
};

// A device with an open port and no receive thread: the test plays the module.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, dev.serial->connect(port.portName(), 115200, DOdaCommon::parity_none));
  }

  // Writes a line on the module side and waits until it is in the port's queue.
  void pending(const std::string& bytes) {
    if (!port.sendQueued(bytes)) ADD_FAILURE() << "line never reached the port";
  }

  // Values that a setting must leave alone unless the module accepted it.
  void presetRecord() {
    dev.inputLostDelay = 77;
    dev.cutOffDelay = 4;
    dev.pollCount = 23;
    dev.ustgFlags[0] = false;
  }
  void expectRecordUnchanged() {
    EXPECT_EQ(77, dev.inputLostDelay.load());
    EXPECT_EQ(4, dev.cutOffDelay.load());
    EXPECT_EQ(23u, dev.pollCount.load());
    EXPECT_FALSE(dev.ustgFlags[0]);
  }

  PtyPort port;
  EventRecorder recorder;
  atHBXTQ dev{"", &recorder};
};

TEST_F(Settings, OutOfRangeSendsNothingAndChangesNothing) {
  struct Case {
    Setter setter;
    int value;
  };
  const Case cases[] = {{kInputLost, 2}, {kInputLost, 361}, {kInputLost, -1}, {kInputLost, -300},
                        {kCutOff, 0},    {kCutOff, 11},     {kCutOff, -5},    {kCutOff, 65537}};
  presetRecord();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ("VALUE OUT OF RANGE", (dev.*c.setter)(c.value));
    expectRecordUnchanged();
  }
  // The module saw nothing at all.
  EXPECT_EQ("", port.receive(200ms));
}

TEST_F(Settings, AcceptedSettingSendsCommandAndStores) {
  struct Case {
    Setter setter;
    int value;
    const char* command;
    Field field;
  };
  const Case cases[] = {
      {kInputLost, 3, "UVLS0003\r", &atHBXTQ::inputLostDelay},
      {kInputLost, 360, "UVLS0168\r", &atHBXTQ::inputLostDelay},
      {kInputLost, 300, "UVLS012c\r", &atHBXTQ::inputLostDelay},
      {kCutOff, 1, "UCFS0001\r", &atHBXTQ::cutOffDelay},
      {kCutOff, 10, "UCFS000a\r", &atHBXTQ::cutOffDelay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    presetRecord();
    ModuleAnswer module(port, c.command, "OK\r");
    const auto start = Clock::now();
    EXPECT_EQ("OK", (dev.*c.setter)(c.value));
    EXPECT_GE(Clock::now() - start, 390ms);  // the exchange's two pauses
    EXPECT_EQ(c.command, module.seen());     // exactly these bytes, nothing before
    EXPECT_EQ(c.value, (dev.*c.field).load());
    EXPECT_EQ(60u, dev.pollCount.load());
    EXPECT_TRUE(dev.ustgFlags[0]);
  }
}

// "OK" anywhere in the reply line is acceptance; anything else, silence
// included, is no response and changes nothing.
TEST_F(Settings, ReplyDecidesTheOutcome) {
  struct Case {
    const char* pendingLine;  // already waiting before the exchange began
    const char* reply;
    const char* result;
  };
  const Case cases[] = {
      {"", "OK\r", "OK"},
      {"", "xxOKyy\r", "OK"},
      {"", "UVLS:OK\n", "OK"},
      {"", "ok\r", "DEVICE NO RESPONSE"},
      {"", "O K\r", "DEVICE NO RESPONSE"},
      {"", "ERR\r", "DEVICE NO RESPONSE"},
      {"", "", "DEVICE NO RESPONSE"},
      // A stale line is taken off the port before the command goes out.
      {"OK\r", "", "DEVICE NO RESPONSE"},
      {"B22:0050\r", "OK\r", "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pending '") + c.pendingLine + "' reply '" + c.reply + "'");
    presetRecord();
    if (*c.pendingLine) pending(c.pendingLine);
    ModuleAnswer module(port, "UVLS0078\r", c.reply);
    const std::string result = dev.setDCinLostDelayTime(120);
    EXPECT_EQ("UVLS0078\r", module.seen());
    EXPECT_EQ(c.result, result);
    if (result == "OK") {
      EXPECT_EQ(120, dev.inputLostDelay.load());
      EXPECT_EQ(60u, dev.pollCount.load());
      EXPECT_TRUE(dev.ustgFlags[0]);
    } else {
      expectRecordUnchanged();
    }
  }
}

TEST(SettingsClosedPort, NoResponseAndNothingChanged) {
  atHBXTQ dev("", nullptr);
  EXPECT_EQ("DEVICE NO RESPONSE", dev.setDCinLostDelayTime(120));
  EXPECT_EQ("DEVICE NO RESPONSE", dev.setDCoutCutOffDelayTime(5));
  EXPECT_EQ("", dev.getDevVersion());
  EXPECT_EQ(0, dev.inputLostDelay.load());
  EXPECT_EQ(0, dev.cutOffDelay.load());
  EXPECT_EQ(0u, dev.pollCount.load());
  EXPECT_FALSE(dev.ustgFlags[0]);
}

// The reply line comes back as it arrived, line end included, and is not
// decoded: the stored version stays.
TEST_F(Settings, DevVersionIsTheRawReplyLine) {
  dev.paserData("ATF0:V0.9\r");
  const char* const replies[] = {"ATF0:V1.0\r", "ATF0:V1.0\n", "ATF0:V1.0", ""};
  for (const char* reply : replies) {
    SCOPED_TRACE(std::string("reply '") + reply + "'");
    ModuleAnswer module(port, "ATF0\r", reply);
    const auto start = Clock::now();
    const std::string result = dev.getDevVersion();
    EXPECT_GE(Clock::now() - start, 390ms);
    EXPECT_EQ("ATF0\r", module.seen());
    EXPECT_EQ(reply, result);
    EXPECT_EQ("V0.9\r", dev.getVersion());
  }
}

std::mutex hookMutex;
std::vector<std::string> hookCalls;

void recordVersion(std::string text) {
  std::lock_guard<std::mutex> lock(hookMutex);
  hookCalls.push_back(text);
}

std::vector<std::string> takeHookCalls() {
  std::lock_guard<std::mutex> lock(hookMutex);
  std::vector<std::string> calls;
  calls.swap(hookCalls);
  return calls;
}

TEST_F(Settings, GetVersionCallsTheHookOncePerCallWithItsResult) {
  takeHookCalls();
  dev.setResponse(&recordVersion);
  EXPECT_EQ("", dev.getVersion());
  EXPECT_EQ(std::vector<std::string>{""}, takeHookCalls());

  dev.paserData("ATF0:V1.0\r");
  EXPECT_EQ("V1.0\r", dev.getVersion());
  EXPECT_EQ("V1.0\r", dev.getVersion());
  EXPECT_EQ((std::vector<std::string>{"V1.0\r", "V1.0\r"}), takeHookCalls());

  dev.setResponse(nullptr);
  EXPECT_EQ("V1.0\r", dev.getVersion());
  EXPECT_TRUE(takeHookCalls().empty());
  // Nothing went to the module.
  EXPECT_EQ("", port.receive(100ms));
}

// A module on its own thread that answers by command, for the device's
// receive thread. Commands not in the table get no answer.
class ScriptedModule {
 public:
  ScriptedModule(PtyPort& port, std::map<std::string, std::string> answers)
      : port_(port), answers_(std::move(answers)), thread_([this] { run(); }) {}
  ~ScriptedModule() {
    stop_ = true;
    thread_.join();
  }
  size_t count(const std::string& command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& c : seen_) n += c == command;
    return n;
  }

 private:
  void run() {
    std::string inbox;
    while (!stop_) {
      pollfd p{port_.masterFd(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[256];
      const ssize_t n = read(port_.masterFd(), buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR) usleep(10000);  // slave closed
        continue;
      }
      inbox.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = inbox.find('\r')) != std::string::npos; inbox.erase(0, end + 1)) {
        const std::string command = inbox.substr(0, end);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(command);
        }
        auto it = answers_.find(command);
        if (it != answers_.end()) port_.send(it->second);
      }
    }
  }

  PtyPort& port_;
  const std::map<std::string, std::string> answers_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A host that changes a setting from inside its event handler, on the
// receive thread, at its first information event.
class SettingHost : public EventRecorder {
 public:
  std::atomic<atHBXTQ*> device{nullptr};
  void onEvent(int type, std::string text) override {
    if (type == CB_INFORMATION && !done_.exchange(true)) {
      const std::string r = device.load()->setDCinLostDelayTime(120);
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = r;
    }
    EventRecorder::onEvent(type, text);
  }
  std::string result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }

 private:
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::string result_;
};

// Through the receive thread: an accepted setting brings an information event
// at once, and a handler may itself make a setting from inside onEvent.
TEST(SettingsOnTheWire, AcceptedSettingBringsEventAndHandlerMaySet) {
  PtyPort port;
  SettingHost host;
  // Only the version and the settings are answered: no reply changes a
  // value, so every event comes from the schedule.
  ScriptedModule module(port,
                        {{"ATF0", "ATF0:V1.0\r"}, {"UVLS0078", "OK\r"}, {"UCFS0005", "OK\r"}});
  DeviceTeardown teardown;
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  host.device = dev;

  for (auto end = Clock::now() + 10s; dev->getVersion().empty() && Clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ("V1.0\r", dev->getVersion());
  // The version arrived with the count at most 10, so the cycle's own event
  // is still about 50 passes (10 s) away.
  EXPECT_TRUE(host.events().empty());

  EXPECT_EQ("OK", dev->setDCoutCutOffDelayTime(5));
  ASSERT_TRUE(host.waitFor(CB_INFORMATION, 1, 3s));
  EXPECT_NE(std::string::npos, host.texts(CB_INFORMATION)[0].find("\"cutoffdelay\" : \"5\""));

  // The handler's own setting was accepted and brought the next event.
  ASSERT_TRUE(host.waitFor(CB_INFORMATION, 2, 3s));
  EXPECT_EQ("OK", host.result());
  EXPECT_EQ(1u, module.count("UVLS0078"));
  EXPECT_NE(std::string::npos, host.texts(CB_INFORMATION)[1].find("\"inputlostdelay\" : \"120\""));

  // The process-wide device asks the module itself.
  EXPECT_EQ("ATF0:V1.0\r", atHBXTQ::DeviceVersion());
}

}  // namespace
