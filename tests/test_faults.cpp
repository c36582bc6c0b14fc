// The receive path under faults of the module and the line: a port that
// hangs up, a module that is silent, one that sends garbage, floods, ends its
// lines with CR LF or dribbles its bytes. Every emergency sent arrives once
// and in order, no value is stored from a piece of a line, nothing crashes.
// Each test prints its figures (lines sent and delivered).
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HBXTQ.h"
#include "emergency_texts.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using DOdaCommon::CB_INFORMATION;
using hbxtq_test::EventRecorder;
using hbxtq_test::isEmergencyCode;
using hbxtq_test::kEmergencyTexts;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// The emergencies a byte stream holds, cut into lines as the receive loop
// cuts it when every line arrives whole: after CR, LF or NUL, or 31 bytes.
Texts emergenciesIn(const std::string& stream) {
  Texts out;
  std::string line;
  auto endLine = [&] {
    if (line.size() >= 5 && line.compare(0, 4, "EMSD") == 0 && isEmergencyCode(line[4])) {
      out.push_back(kEmergencyTexts[line[4] - '0']);
    }
    line.clear();
  };
  for (const char c : stream) {
    line += c;
    if (c == '\r' || c == '\n' || c == '\0' || line.size() == 31) endLine();
  }
  endLine();  // a last line without an end goes out stale
  return out;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Polls `done` until it holds or `timeout` passes.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds timeout) {
  for (const auto end = Clock::now() + timeout; Clock::now() < end;
       std::this_thread::sleep_for(5ms)) {
    if (done()) return true;
  }
  return done();
}

// The capacity values of the information documents from event `from` on.
std::vector<int> capacitiesReported(const EventRecorder& host, size_t from) {
  std::vector<int> out;
  const Texts docs = host.texts(CB_INFORMATION);
  for (size_t i = from; i < docs.size(); ++i) {
    out.push_back(std::stoi(nlohmann::json::parse(docs[i]).at("capacity").get<std::string>()));
  }
  return out;
}

// A connected device on a pseudo-terminal with a recording host.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override {
    if (dev_ != nullptr) {
      EXPECT_EQ(0, DOdaUPSDelDevice());
    }
  }

  void connect() {
    port_ = std::make_unique<PtyPort>();
    dev_ = nullptr;
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev_, port_->portName(), &host_));
    ASSERT_TRUE(dev_->getSerialStatus());
  }

  bool waitEmergencies(size_t count, std::chrono::milliseconds timeout = 10s) {
    return host_.waitFor(CB_EMERGENCY, count, timeout);
  }

  // Waits until the receive thread has read every byte sent so far.
  bool waitConsumed() {
    return waitUntil([&] { return port_->queued() == 0; }, 5s);
  }

  // Stores a capacity (the first is never reported) and returns the number
  // of information events so far.
  size_t primeCapacity(const std::string& hex, int value) {
    port_->send("B22:" + hex + "\r");
    EXPECT_TRUE(waitUntil([&] { return dev_->capacity == value; }, 5s));
    return host_.texts(CB_INFORMATION).size();
  }

  std::unique_ptr<PtyPort> port_;
  EventRecorder host_;
  atHBXTQ* dev_ = nullptr;
};

// The library's printed lines, collected from whichever thread prints.
class PrintedLines {
 public:
  PrintedLines() { DOdaUPSSetPrintHandler(&PrintedLines::take, this); }
  ~PrintedLines() { DOdaUPSSetPrintHandler(nullptr, nullptr); }
  PrintedLines(const PrintedLines&) = delete;
  PrintedLines& operator=(const PrintedLines&) = delete;
  Texts lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t count(const std::string& line) const {
    const Texts all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }

 private:
  static void take(void* self, const char* line) {
    auto* printed = static_cast<PrintedLines*>(self);
    std::lock_guard<std::mutex> lock(printed->mutex_);
    printed->lines_.push_back(line);
  }
  mutable std::mutex mutex_;
  Texts lines_;
};

const std::string kHungUp =
    std::string("serial device ") + PtyPort::kPortName + " hung up: disconnected\n";

// The adapter is pulled out: the port hangs up. The library says so once,
// the device becomes unconnected (its receive thread ends and closes the
// port), the waiting calls answer as for a closed port, and the host's retry
// (its pointer back to null, DOdaUPSGetDevice again) finds the same object
// and connects it once the device is back.
TEST_F(Faults, PortHangsUpThenTheRetryConnectsAgain) {
  PrintedLines printed;
  port_->send("EMSD3\r");
  ASSERT_TRUE(waitEmergencies(1));
  const auto pulled = Clock::now();
  port_->closeMaster();

  ASSERT_TRUE(waitUntil([&] { return !dev_->getSerialStatus(); }, 5s)) << "hang-up not noticed";
  const double noticed = std::chrono::duration<double>(Clock::now() - pulled).count();
  EXPECT_EQ(-1, dev_->serial->portFd) << "closed before the status was cleared";
  std::printf("port hung up: unconnected after %.3f s\n", noticed);

  const double cpu0 = processCpuSeconds();
  const auto wall0 = Clock::now();
  std::this_thread::sleep_for(1s);  // the window measured, not a wait for a condition
  const double cpu = processCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  std::printf("port hung up: %.3f s CPU in %.3f s\n", cpu, wall);
  EXPECT_LT(cpu, 0.3 * wall) << "something spins on a hung-up port";
  EXPECT_EQ("DEVICE NO RESPONSE", dev_->setDCoutCutOffDelayTime(5));
  EXPECT_EQ("", dev_->getDevVersion());
  EXPECT_EQ(1u, printed.count(kHungUp));

  // Still gone: the retry fails as any connection to a missing port does.
  atHBXTQ* const before = dev_;
  dev_ = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev_, port_->portName(), &host_));
  EXPECT_EQ(before, dev_);
  EXPECT_FALSE(dev_->getSerialStatus());
  EXPECT_EQ(1u, printed.count("COM connect err=-4 \n"));

  port_->plugBack();
  dev_ = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev_, port_->portName(), &host_));
  EXPECT_EQ(before, dev_);
  ASSERT_TRUE(dev_->getSerialStatus());
  EXPECT_EQ(1u, printed.count("COM connect err=-4 \n")) << "the retry after the plug-back failed";
  port_->send("EMSD4\r");
  ASSERT_TRUE(waitEmergencies(2));
  EXPECT_EQ((Texts{"EEPROM Access Fail", "DC-IN is Over Voltage"}), host_.texts(CB_EMERGENCY));
  EXPECT_EQ(1u, printed.count(kHungUp));
  std::printf("port back: emergencies sent 2, delivered %zu\n", host_.texts(CB_EMERGENCY).size());
}

// A hang-up while a host thread's exchange holds the port: the exchange
// ends with its no-answer result, then the receive thread closes the port.
TEST_F(Faults, PortHangsUpDuringAnExchange) {
  PrintedLines printed;
  std::string reply = "unset";
  std::thread exchange([&] { reply = dev_->setDCinLostDelayTime(30); });
  ASSERT_TRUE(waitUntil([&] { return dev_->waitReply.load(); }, 5s));
  port_->closeMaster();
  exchange.join();
  EXPECT_EQ("DEVICE NO RESPONSE", reply);
  ASSERT_TRUE(waitUntil([&] { return !dev_->getSerialStatus(); }, 5s));
  EXPECT_EQ(0, DOdaUPSDelDevice());
  dev_ = nullptr;
  EXPECT_EQ((Texts{kHungUp}), printed.lines());
}

// A silent module: the schedule keeps asking for the firmware, waiting
// operations answer with their no-answer results, nothing reaches the host.
TEST_F(Faults, SilentModule) {
  EXPECT_NE(std::string::npos, port_->receiveUntil("ATF0\r", 5s).find("ATF0\r"));
  EXPECT_EQ("DEVICE NO RESPONSE", dev_->setDCinLostDelayTime(30));
  EXPECT_EQ("", dev_->getDevVersion());
  EXPECT_EQ("", dev_->getVersion());
  EXPECT_TRUE(host_.events().empty());
  EXPECT_TRUE(dev_->getSerialStatus()) << "a silent module is not a hang-up";
  std::printf("silent module: lines sent 0, events %zu\n", host_.events().size());
}

// Garbage of every kind between emergency lines. Each garbage piece ends
// with a line end, as a module that sends nonsense still ends its lines; a
// piece of hundreds of bytes is cut into lines of 31.
TEST_F(Faults, GarbageBetweenEmergencies) {
  std::mt19937 rng(20261222);
  auto randomBytes = [&](size_t n, int lowest, int highest) {
    std::uniform_int_distribution<int> byte(lowest, highest);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(byte(rng));
    return s;
  };
  const std::vector<std::string> fixed = {std::string(8, '\0'),
                                          "%n%s%n%s%x%p\r",
                                          "EMSD%n%s\r",
                                          "EMSD9\r",
                                          "EMSD\r",
                                          "B22:zz%n\r",
                                          "ATF0:%s%s%s%s%s%s\r",
                                          "\xff\xfe\x80\x81\x90\r",
                                          std::string(300, 'A') + "\r",
                                          "unknown\n"};
  std::string stream;
  size_t planted = 0;
  for (int round = 0; round < 60; ++round) {
    switch (round % 5) {
      case 0:
        stream += randomBytes(1 + rng() % 40, 0, 255) + "\r";
        break;
      case 1:
        stream += randomBytes(1 + rng() % 40, 0x80, 0xFF) + "\n";
        break;
      case 2:
        stream += randomBytes(200 + rng() % 400, 0x20, 0x7E) + "\r";
        break;
      default:
        stream += fixed[rng() % fixed.size()];
        break;
    }
    stream += "EMSD" + std::to_string(round % 7) + "\r";
    ++planted;
  }
  const Texts expected = emergenciesIn(stream);
  ASSERT_EQ(planted, expected.size()) << "the garbage itself holds an emergency line";

  testing::internal::CaptureStdout();  // the decoder prints each unknown line
  for (size_t at = 0; at < stream.size(); at += 64) port_->send(stream.substr(at, 64));
  const bool all = waitEmergencies(expected.size());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(all);
  EXPECT_EQ(expected, host_.texts(CB_EMERGENCY));
  EXPECT_NE(std::string::npos, printed.find("unknown reply %n%s%n%s%x%p\r\n"));
  std::printf("garbage: %zu bytes, emergencies sent %zu, delivered %zu\n", stream.size(),
              expected.size(), host_.texts(CB_EMERGENCY).size());

  // The device still works: a value goes in and out.
  port_->send("B22:0042\r");
  EXPECT_TRUE(waitUntil([&] { return dev_->capacity == 0x42; }, 5s));
}

struct FloodCase {
  const char* name;
  const char* lineEnd;
  bool atLineRate;  // 115200 bit/s; otherwise as fast as the port takes it
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class Flood : public Faults, public ::testing::WithParamInterface<FloodCase> {};

// Thousands of lines: every emergency among them arrives in order, and the
// last value sent shows within a few passes: no backlog builds up, also
// when the module sends two line ends per line.
TEST_P(Flood, AllEmergenciesArriveAndValuesStayCurrent) {
  const FloodCase& c = GetParam();
  constexpr int kLines = 3000;
  const std::vector<std::string> replies = {"B03:0BB8", "USTG:111", "B11:0064", "B04:3138"};
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) {
    if (i % 25 == 12) {
      lines.push_back("EMSD" + std::to_string(i % 7));
    } else if (i % 10 == 0) {
      char capacity[16];
      std::snprintf(capacity, sizeof capacity, "B22:%04X", 1 + i % 100);
      lines.push_back(capacity);
    } else {
      lines.push_back(replies[static_cast<size_t>(i) % replies.size()]);
    }
  }
  std::string stream;
  for (const std::string& l : lines) stream += l + c.lineEnd;
  const Texts expected = emergenciesIn(stream);

  testing::internal::CaptureStdout();  // a lone LF is an unknown line, printed
  const auto start = Clock::now();
  constexpr size_t kChunk = 115;  // 10 ms at 115200 bit/s
  for (size_t at = 0, n = 0; at < stream.size(); at += kChunk, ++n) {
    if (c.atLineRate) std::this_thread::sleep_until(start + n * 10ms);
    port_->send(stream.substr(at, kChunk));
  }
  const double sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  port_->send("B22:1234\r");
  const auto last = Clock::now();
  const bool current = waitUntil([&] { return dev_->capacity == 0x1234; }, 3s);
  const double lag = std::chrono::duration<double>(Clock::now() - last).count();
  const bool all = waitEmergencies(expected.size());
  (void)testing::internal::GetCapturedStdout();

  EXPECT_TRUE(current) << "the last value is stuck behind a backlog";
  EXPECT_TRUE(all);
  EXPECT_EQ(expected, host_.texts(CB_EMERGENCY));
  std::printf(
      "flood %s: lines sent %d (%zu bytes in %.2f s), emergencies sent %zu, delivered %zu, "
      "last value stored after %.3f s\n",
      c.name, kLines + 1, stream.size() + 9, sendSeconds, expected.size(),
      host_.texts(CB_EMERGENCY).size(), lag);
}

INSTANTIATE_TEST_SUITE_P(Faults, Flood,
                         ::testing::Values(FloodCase{"LineRateCr", "\r", true},
                                           FloodCase{"LineRateCrLf", "\r\n", true},
                                           FloodCase{"BurstCrLf", "\r\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DribbleCase {
  const char* name;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> pieces;  // bytes, then a pause
};

void PrintTo(const DribbleCase& c, std::ostream* os) { *os << c.name; }

// Splits `text` into single bytes with pauses of 5 to 50 ms.
std::vector<std::pair<std::string, std::chrono::milliseconds>> byteByByte(const std::string& text) {
  std::mt19937 rng(5050);
  std::uniform_int_distribution<int> gap(5, 50);
  std::vector<std::pair<std::string, std::chrono::milliseconds>> out;
  for (const char c : text)
    out.emplace_back(std::string(1, c), std::chrono::milliseconds(gap(rng)));
  return out;
}

class Dribble : public Faults, public ::testing::WithParamInterface<DribbleCase> {};

// Lines that arrive in pieces, pauses shorter than a pass between them, are
// decoded once, whole: the emergency is not lost, "B22:00" is not stored as
// a capacity of 0, no event is raised for a value never sent. Each piece is
// read by the receive thread before the next is sent, so every beginning is
// caught without its end.
TEST_P(Dribble, PiecesMakeOneLine) {
  const size_t docsBefore = primeCapacity("0040", 0x40);
  std::string stream;
  for (const auto& [bytes, pause] : GetParam().pieces) {
    port_->send(bytes);
    stream += bytes;
    ASSERT_TRUE(waitConsumed());
    std::this_thread::sleep_for(pause);  // the module's own pace
  }
  // The capacities sent, each reported when it differs from the one before.
  std::vector<int> expectedCapacities;
  int previous = 0x40;
  for (size_t at = stream.find("B22:"); at != std::string::npos; at = stream.find("B22:", at + 1)) {
    const int value = std::stoi(stream.substr(at + 4, 4), nullptr, 16);
    if (value != previous) expectedCapacities.push_back(value);
    previous = value;
  }
  const Texts expected = emergenciesIn(stream);
  EXPECT_TRUE(waitEmergencies(expected.size()));
  EXPECT_TRUE(waitUntil([&] { return dev_->capacity == previous; }, 5s));
  EXPECT_TRUE(waitUntil(
      [&] { return capacitiesReported(host_, docsBefore).size() >= expectedCapacities.size(); },
      5s));
  EXPECT_EQ(expected, host_.texts(CB_EMERGENCY));
  EXPECT_EQ(expectedCapacities, capacitiesReported(host_, docsBefore));
  std::printf(
      "dribble %s: %zu bytes in %zu pieces, emergencies sent %zu, delivered %zu, "
      "capacity events expected %zu, raised %zu\n",
      GetParam().name, stream.size(), GetParam().pieces.size(), expected.size(),
      host_.texts(CB_EMERGENCY).size(), expectedCapacities.size(),
      capacitiesReported(host_, docsBefore).size());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Dribble,
    ::testing::Values(DribbleCase{"EmergencyInTwo", {{"EMSD", 30ms}, {"0\r", 0ms}}},
                      DribbleCase{"CapacityInTwo", {{"B22:00", 30ms}, {"50\r", 0ms}}},
                      DribbleCase{
                          "ThreePiecesAndAWholeLine",
                          {{"EM", 40ms}, {"SD", 40ms}, {"5\rB22:0", 40ms}, {"030\rEMSD6\r", 0ms}}},
                      DribbleCase{"ByteByByte", byteByByte("EMSD1\rB22:0050\rEMSD5\rB22:0040\r")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
