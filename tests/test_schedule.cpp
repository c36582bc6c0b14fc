// The polling schedule: which query goes out in which pass, the counter's
// limits and the information event.
//
// checkStatus is called pass by pass on a device whose port is open but which
// runs no receive thread. After each pass the test writes a marker through the
// same port, so everything the module side reads before the marker is exactly
// what that pass sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <string>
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

using Clock = std::chrono::steady_clock;

struct Pass {
  uint32_t entry;    // pollCount on entry
  std::string sent;  // everything written in the pass
  uint32_t after;    // pollCount afterwards
  size_t events;     // information events raised in the pass
  bool moduleFlag;   // ustgFlags[0] afterwards (set true before every pass)
};

// One polling cycle, by the count on entry; counts not listed send nothing.
const std::map<uint32_t, std::string>& cycleQueries() {
  static const std::map<uint32_t, std::string> queries = [] {
    std::map<uint32_t, std::string> q;
    for (uint32_t c : {11, 16, 21, 26, 31, 36, 41, 46, 51, 56}) q[c] = "USTG\r";
    for (uint32_t c : {12, 17, 22, 27, 32, 37, 42, 47, 52, 57}) q[c] = "B03\r";
    for (uint32_t c : {13, 18, 23, 28, 33, 38, 43, 48, 53, 58}) q[c] = "B22\r";
    q[25] = "UVLG\r";
    q[30] = "UCFG\r";
    q[35] = "B11\r";
    q[40] = "B04\r";
    return q;
  }();
  return queries;
}

std::string cycleQuery(uint32_t entry) {
  auto it = cycleQueries().find(entry);
  return it == cycleQueries().end() ? "" : it->second;
}

class Schedule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, dev.serial->connect(port.portName(), 115200, DOdaCommon::parity_none));
  }

  // As the receive thread does with the module's ATF0 reply.
  void giveVersion() {
    dev.paserData("ATF0:V1.0\r");
    ASSERT_EQ("V1.0\r", dev.getVersion());
  }

  Pass pass() {
    Pass p{};
    dev.ustgFlags[0] = true;
    p.entry = dev.pollCount;
    const size_t before = recorder.texts(CB_INFORMATION).size();
    dev.checkStatus();
    p.after = dev.pollCount;
    p.moduleFlag = dev.ustgFlags[0];
    p.events = recorder.texts(CB_INFORMATION).size() - before;

    const std::string marker = "<pass " + std::to_string(++passes_) + ">";
    EXPECT_EQ(static_cast<int>(marker.size()),
              dev.serial->sendArray(marker.c_str(), static_cast<int>(marker.size())));
    std::string got = port.receiveUntil(marker, 5s);
    const size_t at = got.find(marker);
    if (at == std::string::npos) {
      ADD_FAILURE() << "marker of pass " << passes_ << " never arrived";
      p.sent = got;
      return p;
    }
    EXPECT_EQ(at + marker.size(), got.size()) << "bytes after the marker";
    p.sent = got.substr(0, at);
    return p;
  }

  std::vector<Pass> passes(int n) {
    std::vector<Pass> out;
    for (int i = 0; i < n; ++i) out.push_back(pass());
    return out;
  }

  PtyPort port;
  EventRecorder recorder;
  atHBXTQ dev{"", &recorder};

 private:
  int passes_ = 0;
};

// Version absent from the start: only ATF0, every 9 passes, and no event.
TEST_F(Schedule, StartupPhaseAsksOnlyForTheVersion) {
  const std::vector<Pass> run = passes(40);
  for (size_t i = 0; i < run.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    const bool query = i == 2 || i == 11 || i == 20 || i == 29 || i == 38;
    EXPECT_EQ(query ? "ATF0\r" : "", run[i].sent);
    EXPECT_EQ(0u, run[i].events);
    // 0, 1, then 2..10 over and over.
    EXPECT_EQ(i < 2 ? i : 2 + (i - 2) % 9, run[i].entry);
    EXPECT_LE(run[i].after, 10u);
  }
}

// The only pass with two queries: the version arrived in a pass entering with 2.
TEST_F(Schedule, VersionPresentAtTwoSendsVersionQueryThenTemperature) {
  dev.pollCount = 2;
  giveVersion();
  const Pass p = pass();
  EXPECT_EQ("ATF0\rB03\r", p.sent);
  EXPECT_EQ(3u, p.after);
}

// From a fresh device to the first event, for a module whose version reply is
// decoded in the pass after the query: the first cycle runs from 3 to 59.
TEST_F(Schedule, FromStartToFirstEvent) {
  std::vector<Pass> run = passes(3);
  EXPECT_EQ("ATF0\r", run[2].sent);
  giveVersion();
  for (const Pass& p : passes(57)) run.push_back(p);

  // Before the cycle proper (counts 3 to 10) the same five-pass rhythm runs.
  const std::map<size_t, std::string> early = {
      {3, "B22\r"}, {6, "USTG\r"}, {7, "B03\r"}, {8, "B22\r"}};
  ASSERT_EQ(60u, run.size());
  for (size_t i = 3; i < run.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    EXPECT_EQ(i, run[i].entry);
    const std::string expected =
        i <= 10 ? (early.count(i) ? early.at(i) : "") : cycleQuery(static_cast<uint32_t>(i));
    EXPECT_EQ(expected, run[i].sent);
    EXPECT_EQ(i == 59 ? 1u : 0u, run[i].events);
  }
  EXPECT_EQ(10u, run.back().after);
}

TEST_F(Schedule, OneCycle) {
  dev.pollCount = 10;
  giveVersion();
  const std::vector<Pass> run = passes(50);

  std::map<std::string, int> counts;
  size_t events = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    const Pass& p = run[i];
    SCOPED_TRACE("count on entry " + std::to_string(p.entry));
    EXPECT_EQ(10 + i, p.entry);
    EXPECT_EQ(cycleQuery(p.entry), p.sent);
    // The module flag is cleared with every USTG query and only then.
    EXPECT_EQ(p.sent != "USTG\r", p.moduleFlag);
    if (!p.sent.empty()) ++counts[p.sent];
    events += p.events;
  }
  const std::map<std::string, int> perCycle = {{"USTG\r", 10}, {"B03\r", 10}, {"B22\r", 10},
                                               {"UVLG\r", 1},  {"UCFG\r", 1}, {"B11\r", 1},
                                               {"B04\r", 1}};
  EXPECT_EQ(perCycle, counts);
  EXPECT_EQ(1u, events);
  EXPECT_EQ(1u, run.back().events);  // in the pass entering with 59
  EXPECT_EQ(10u, run.back().after);

  // The event carries the information document.
  const std::vector<std::string> docs = recorder.texts(CB_INFORMATION);
  ASSERT_EQ(1u, docs.size());
  EXPECT_EQ(dev.getInformation(), docs[0]);

  // The next cycle starts over the same way.
  const Pass next = pass();
  EXPECT_EQ(10u, next.entry);
  EXPECT_EQ("", next.sent);
  EXPECT_EQ("USTG\r", pass().sent);
}

// Without the version, the count alone decides the four once-a-cycle queries;
// whatever the count, the pass then falls back to the start-up phase.
TEST_F(Schedule, VersionAbsentMidCycle) {
  struct Case {
    uint32_t entry;
    const char* sent;
  };
  const Case cases[] = {{25, "UVLG\r"}, {30, "UCFG\r"}, {35, "B11\r"}, {40, "B04\r"},
                        {11, ""},       {12, ""},       {13, ""},      {59, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count on entry " + std::to_string(c.entry));
    dev.pollCount = c.entry;
    const Pass p = pass();
    EXPECT_EQ(c.sent, p.sent);
    EXPECT_EQ(2u, p.after);
    EXPECT_EQ(0u, p.events);
    EXPECT_TRUE(p.moduleFlag);  // no USTG query, so not cleared
  }
}

// A setter that the module accepted stores 60.
TEST_F(Schedule, EarlyEventAfterAcceptedSettingWithVersion) {
  giveVersion();
  dev.pollCount = 60;
  const Pass first = pass();
  EXPECT_EQ("", first.sent);
  EXPECT_EQ(1u, first.events);
  EXPECT_EQ(10u, first.after);

  const Pass second = pass();
  EXPECT_EQ("", second.sent);
  EXPECT_EQ(0u, second.events);
  EXPECT_EQ(11u, second.after);

  EXPECT_EQ("USTG\r", pass().sent);
}

TEST_F(Schedule, NoEarlyEventWithoutVersion) {
  dev.pollCount = 60;
  const Pass first = pass();
  EXPECT_EQ("", first.sent);
  EXPECT_EQ(0u, first.events);
  EXPECT_EQ(2u, first.after);

  const Pass second = pass();
  EXPECT_EQ("ATF0\r", second.sent);
  EXPECT_EQ(0u, second.events);
  EXPECT_EQ(3u, second.after);
}

// The count wraps without a callback, and nothing is called through the
// missing one.
TEST_F(Schedule, WrapWithoutCallback) {
  giveVersion();
  dev.setCallBack(nullptr);
  for (uint32_t entry : {59u, 60u}) {
    SCOPED_TRACE("count on entry " + std::to_string(entry));
    dev.pollCount = entry;
    const Pass p = pass();
    EXPECT_EQ("", p.sent);
    EXPECT_EQ(10u, p.after);
  }
  EXPECT_TRUE(recorder.events().empty());
}

// The receive thread's cadence on the wire. The bounds only keep the test from
// hanging; how long a pass takes is not measured here.
TEST(ScheduleOnTheWire, VersionQueryRepeatsUntilAnsweredThenTheCycleRuns) {
  PtyPort port;
  EventRecorder recorder;
  struct Teardown {  // before the port and the recorder go, also on an early end
    ~Teardown() { EXPECT_EQ(0, DOdaUPSDelDevice()); }
  } teardown;
  atHBXTQ* dev = nullptr;
  const auto start = Clock::now();
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &recorder));
  ASSERT_TRUE(dev->getSerialStatus());

  // Pass 2: about 0.4 s after the thread starts.
  std::string wire = port.receiveUntil("ATF0\r", 5s);
  const auto firstQuery = Clock::now() - start;
  EXPECT_EQ("ATF0\r", wire);
  EXPECT_GT(firstQuery, 100ms);
  EXPECT_LT(firstQuery, 3s);

  // Unanswered, it comes again (9 passes later), and nothing else goes out.
  wire = port.receiveUntil("ATF0\r", 10s);
  EXPECT_EQ("ATF0\r", wire);

  // Then the cycle: each of its frequent queries within a few passes; which
  // comes first depends on the count when the reply was decoded.
  port.send("ATF0:V1.0\r");
  const char* const frequent[] = {"USTG\r", "B03\r", "B22\r"};
  auto allSeen = [&] {
    return std::all_of(std::begin(frequent), std::end(frequent),
                       [&](const char* q) { return wire.find(q) != std::string::npos; });
  };
  wire.clear();
  for (auto end = Clock::now() + 15s; !allSeen() && Clock::now() < end;) {
    wire += port.receiveUntil("\r", 1s);
  }
  EXPECT_TRUE(allSeen()) << wire;
  EXPECT_EQ(std::string::npos, wire.find("ATF0\r")) << wire;
  EXPECT_EQ("V1.0\r", dev->getVersion());
}

}  // namespace
