// The entry points from many host threads released at the same moment: one
// device object, the same pointer for every caller, one receive thread, one
// teardown. Repeated, since a race shows only now and then.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
constexpr int kRounds = 10;

// Runs body(i) on `count` threads that all start at the same moment, once
// every one of them is ready, and waits for them all.
void atOnce(int count, const std::function<void(int)>& body) {
  std::mutex mutex;
  std::condition_variable changed;
  int ready = 0;
  bool go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
      }
      body(i);
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ready == count; });
    go = true;
  }
  changed.notify_all();
  for (auto& t : threads) t.join();
}

class EntryThreads : public ::testing::Test {
 protected:
  void TearDown() override { DOdaUPSDelDevice(); }
  PtyPort port;
  EventRecorder host;
};

TEST_F(EntryThreads, ManyGetsThenManyDeletesAtOnce) {
  // A first cycle outside the count: ThreadSanitizer's runtime starts a
  // thread of its own with the process's first thread.
  atHBXTQ* first = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&first, port.portName(), &host));
  ASSERT_EQ(0, DOdaUPSDelDevice());
  const Counts before = counts();

  for (int round = 0; round < kRounds; ++round) {
    std::vector<atHBXTQ*> got(kThreads, nullptr);
    std::vector<int> results(kThreads, -1);
    atOnce(kThreads, [&](int i) {
      // One caller in four asks getatHBXTQ directly, as a host may.
      if (i % 4 == 3) {
        got[i] = atHBXTQ::getatHBXTQ(port.portName(), &host);
        results[i] = 0;
      } else {
        results[i] = DOdaUPSGetDevice(&got[i], port.portName(), &host);
      }
    });
    atHBXTQ* const dev = atHBXTQ::gatHBXTQ;
    ASSERT_NE(nullptr, dev) << "round " << round;
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(0, results[i]) << "round " << round << " caller " << i;
      EXPECT_EQ(dev, got[i]) << "round " << round << " caller " << i;
    }
    EXPECT_TRUE(dev->getSerialStatus()) << "round " << round;
    EXPECT_EQ(&host, dev->callBack.load());
    const Counts connected = settledCounts({before.fds + 1, before.threads + 1});
    EXPECT_EQ(before.fds + 1, connected.fds) << "round " << round;          // the port
    EXPECT_EQ(before.threads + 1, connected.threads) << "round " << round;  // the receive thread

    // Events arrive once, on the one receive thread.
    port.send("EMSD" + std::to_string(round % 7) + "\r");
    EXPECT_TRUE(host.waitFor(CB_EMERGENCY, static_cast<size_t>(round) + 1, 5s));

    atOnce(kThreads, [&](int i) { results[i] = DOdaUPSDelDevice(); });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(0, results[i]) << "round " << round;
    EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load()) << "round " << round;
    const Counts after = settledCounts(before);
    EXPECT_EQ(before.fds, after.fds) << "round " << round;
    EXPECT_EQ(before.threads, after.threads) << "round " << round;
  }
  EXPECT_EQ(static_cast<size_t>(kRounds), host.events().size());
}

// DeviceVersion makes an unconnected object when none exists and asks the
// module; teardowns running at the same moment never free the object under
// it, and every call ends.
TEST_F(EntryThreads, DeviceVersionsAndDeletesAtOnce) {
  constexpr int kMixedRounds = 3;
  for (int round = 0; round < kMixedRounds; ++round) {
    atHBXTQ* dev = nullptr;
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
    std::vector<std::string> versions(kThreads);
    atOnce(kThreads, [&](int i) {
      if (i % 2 == 0) {
        versions[i] = atHBXTQ::DeviceVersion();
      } else {
        EXPECT_EQ(0, DOdaUPSDelDevice());
      }
    });
    for (int i = 0; i < kThreads; i += 2) EXPECT_EQ("", versions[i]);  // the module is silent
    ASSERT_EQ(0, DOdaUPSDelDevice());
    EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
  }
}

// A host thread tears the device down while the host's onEvent asks for the
// device again: the teardown still ends; the object is not connected anew
// under it.
TEST_F(EntryThreads, GetFromInsideOnEventDuringTeardown) {
  std::promise<void> inEvent;
  std::promise<int> getResult;
  std::atomic<bool> once{false};
  host.setHook([&](const hbxtq_test::Event&) {
    if (once.exchange(true)) return;
    atHBXTQ* self = atHBXTQ::gatHBXTQ;
    inEvent.set_value();
    // Until the teardown has begun (bounded: the test fails if it never does).
    for (const auto end = Clock::now() + 5s; self->getSerialStatus() && Clock::now() < end;) {
      std::this_thread::sleep_for(1ms);
    }
    atHBXTQ* again = nullptr;
    const int result = DOdaUPSGetDevice(&again, port.portName(), &host);
    getResult.set_value(result == 0 && again == self && !self->getSerialStatus() ? 0 : 1);
  });
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  port.send("EMSD0\r");
  ASSERT_EQ(std::future_status::ready, inEvent.get_future().wait_for(5s));
  auto teardown = std::async(std::launch::async, [] { return DOdaUPSDelDevice(); });
  if (teardown.wait_for(10s) != std::future_status::ready) {
    std::fprintf(stderr, "the teardown never ended: the receive thread was connected again\n");
    std::_Exit(1);
  }
  EXPECT_EQ(0, teardown.get());
  EXPECT_EQ(0, getResult.get_future().get());
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
}

}  // namespace
