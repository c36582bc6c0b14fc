// The host's callback while the receive thread calls it: replaced with
// setCallBack while its onEvent runs, and the device torn down beside a slow
// handler and a chatty module. The module is played by hand on the port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

// A handler that takes its time: each emergency holds the receive thread
// for `slow`. Says when a call is under way.
class SlowHandler : public DOdaCommon::IatCallBack {
 public:
  explicit SlowHandler(std::chrono::milliseconds slow) : slow_(slow) {}
  void onEvent(int type, std::string) override {
    if (type != CB_EMERGENCY) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++calls_;
      inside_ = true;
    }
    changed_.notify_all();
    if (onEntry) onEntry();
    std::this_thread::sleep_for(slow_);
    std::lock_guard<std::mutex> lock(mutex_);
    inside_ = false;
  }
  bool waitInside(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return inside_; });
  }
  bool inside() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::function<void()> onEntry;

 private:
  const std::chrono::milliseconds slow_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  int calls_ = 0;
};

class EventCalls : public ::testing::Test {
 protected:
  void TearDown() override { (void)DOdaUPSDelDevice(); }
  atHBXTQ* connect(DOdaCommon::IatCallBack* callback) {
    atHBXTQ* dev = nullptr;
    EXPECT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), callback));
    EXPECT_TRUE(dev != nullptr && dev->getSerialStatus());
    return dev;
  }
  PtyPort port;
};

// The host swaps its callback while the old one's onEvent runs, and frees
// the old one as soon as setCallBack returns: by then that call has ended
// (AddressSanitizer would see the freed object used otherwise).
TEST_F(EventCalls, ASwappedCallbackIsDoneWhenSetCallBackReturns) {
  auto old = std::make_unique<SlowHandler>(400ms);
  SlowHandler next(0ms);
  atHBXTQ* dev = connect(old.get());
  port.send("EMSD1\r");
  ASSERT_TRUE(old->waitInside(5s)) << "the emergency reached the first callback";
  dev->setCallBack(&next);
  EXPECT_FALSE(old->inside()) << "setCallBack returned while the old onEvent ran";
  old.reset();
  port.send("EMSD2\r");
  for (auto end = std::chrono::steady_clock::now() + 5s;
       next.calls() == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(next.calls(), 1) << "the next emergency went to the new callback";
}

// Inside onEvent a host may replace its callback: nothing waits for the
// call it is in.
TEST_F(EventCalls, SetCallBackInsideOnEventDoesNotWait) {
  SlowHandler first(0ms);
  SlowHandler second(0ms);
  std::atomic<atHBXTQ*> dev{nullptr};
  std::atomic<bool> replaced{false};
  // Set before the receive thread exists, which reads it.
  first.onEntry = [&] {
    dev.load()->setCallBack(&second);
    replaced = true;
  };
  dev = connect(&first);
  port.send("EMSD1\r");
  for (auto end = std::chrono::steady_clock::now() + 5s;
       !replaced && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(replaced) << "setCallBack inside onEvent returned";
}

// A slow handler beside a module that keeps talking: DOdaUPSDelDevice waits
// for the onEvent under way, then stops; the lines still queued are dropped,
// not each handed to the handler first.
TEST_F(EventCalls, TeardownWaitsOnlyForTheCallUnderWay) {
  SlowHandler handler(300ms);
  connect(&handler);
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "EMSD" + std::to_string(i % 7) + "\r";
  port.send(lines);
  ASSERT_TRUE(handler.waitInside(5s));
  const int before = handler.calls();
  EXPECT_EQ(0, DOdaUPSDelDevice());
  const int after = handler.calls();
  EXPECT_LE(after - before, 1) << "calls begun after the teardown started, of " << 20 - before
                               << " lines still queued";
  EXPECT_LT(after, 20) << "some queued lines are dropped";
}

}  // namespace
