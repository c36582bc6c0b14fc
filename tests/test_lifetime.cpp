// Making and destroying the device object over and over, connected and not:
// no descriptor and no thread is left behind. Memory is watched by
// LeakSanitizer in the address-sanitizer build.
//
// Every teardown waits a receive pass (200 ms) and a connected one also the
// thread's last pass, so the cycle counts keep each test well under a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "process_counts.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using hbxtq_test::counts;
using hbxtq_test::Counts;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;
using hbxtq_test::settledCounts;
using namespace std::chrono_literals;

namespace {

struct UnconnectedCase {
  const char* port;
  const char* printed;  // by one DOdaUPSGetDevice
};

void PrintTo(const UnconnectedCase& c, std::ostream* os) { *os << c.port; }

class Unconnected : public ::testing::TestWithParam<UnconnectedCase> {};

// The object is made, the connection fails, the object is destroyed.
TEST_P(Unconnected, CyclesLeaveNothingBehind) {
  constexpr int kCycles = 120;
  const Counts before = counts();
  testing::internal::CaptureStdout();
  for (int i = 0; i < kCycles; ++i) {
    atHBXTQ* dev = nullptr;
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev, GetParam().port, nullptr));
    ASSERT_FALSE(dev->getSerialStatus());
    ASSERT_EQ(0, DOdaUPSDelDevice());
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  std::string expected;
  for (int i = 0; i < kCycles; ++i) expected += GetParam().printed;
  EXPECT_EQ(expected, printed);
  const Counts after = settledCounts(before);
  EXPECT_EQ(before.fds, after.fds);
  EXPECT_EQ(before.threads, after.threads);
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
  std::printf("%d unconnected cycles (%s): descriptors %zu -> %zu, threads %zu -> %zu\n", kCycles,
              GetParam().port, before.fds, after.fds, before.threads, after.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Lifetime, Unconnected,
    ::testing::Values(UnconnectedCase{"/dev/ttyACM0", "COM connect err=-2 \n"},
                      UnconnectedCase{"/dev/ttyS5/x", "open fd error! \nCOM connect err=-4 \n"}),
    [](const auto& info) { return info.index == 0 ? "BadName" : "OpenFails"; });

// Connected each time to the same module; every few cycles the module sends
// an emergency that must arrive, so each receive thread really ran.
TEST(Lifetime, ConnectedCyclesLeaveNothingBehind) {
  constexpr int kCycles = 100;
  PtyPort port;
  EventRecorder host;
  auto cycle = [&] {
    atHBXTQ* dev = nullptr;
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
    ASSERT_TRUE(dev->getSerialStatus());
    ASSERT_EQ(0, DOdaUPSDelDevice());
  };
  // A first cycle outside the count: ThreadSanitizer's runtime starts a
  // thread of its own with the process's first thread.
  cycle();
  const Counts before = counts();
  size_t delivered = 0;
  for (int i = 0; i < kCycles; ++i) {
    atHBXTQ* dev = nullptr;
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
    ASSERT_TRUE(dev->getSerialStatus());
    if (i % 10 == 0) {
      port.send("EMSD0\r");
      ASSERT_TRUE(host.waitFor(CB_EMERGENCY, ++delivered, 5s)) << "cycle " << i;
    }
    ASSERT_EQ(0, DOdaUPSDelDevice());
  }
  const Counts after = settledCounts(before);
  EXPECT_EQ(before.fds, after.fds);
  EXPECT_EQ(before.threads, after.threads);
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
  std::printf("%d connected cycles: descriptors %zu -> %zu, threads %zu -> %zu, emergencies %zu\n",
              kCycles, before.fds, after.fds, before.threads, after.threads, delivered);
}

}  // namespace
