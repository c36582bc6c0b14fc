// A host built against the public header and linked with libHBXTQ.so only,
// driving the module on a pseudo-terminal the way an application would.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HBXTQ.h"
#include "pty_port.h"

namespace {

using namespace std::chrono_literals;

// Collects events on the library's receive thread while the test thread waits for them, so the
// list is shared under the mutex.
class Host : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int type, std::string text) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.emplace_back(type, text);
    arrived.notify_all();
  }
  bool waitForType(int type) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate searches the whole history, so an event that came before the wait still
    // counts; after 10 s without a match the result is false.
    return arrived.wait_for(lock, 10s, [&] {
      for (const auto& e : events) {
        if (e.first == type) return true;
      }
      return false;
    });
  }
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<int, std::string>> events;
};

TEST(SharedLibraryHost, CallingOrder) {
  hbxtq_test::PtyPort port;
  Host host;
  DOdaCommon::atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  ASSERT_NE(nullptr, dev);
  ASSERT_TRUE(dev->getSerialStatus());

  // The firmware query comes first; the answer unlocks the polling cycle.
  ASSERT_NE(std::string::npos, port.receiveUntil("ATF0\r", 5s).find("ATF0\r"));
  port.send("ATF0:V2.1\r");
  port.send("EMSD5\r");
  ASSERT_TRUE(host.waitForType(DOdaCommon::CB_EMERGENCY));
  {
    std::lock_guard<std::mutex> lock(host.mutex);
    // Although the version reply was sent first, the emergency must be the first event: the reply
    // raises none before it.
    EXPECT_EQ(DOdaCommon::CB_EMERGENCY, host.events.front().first);
    EXPECT_EQ("The DC-Out Cut-Off trigger", host.events.front().second);
  }
  EXPECT_EQ("V2.1\r", dev->getVersion());

  // Capacity travels as hex: 0050 is 80 and 004F is 79, and the record must show the later value
  // in decimal.
  port.send("B22:0050\r");
  port.send("B22:004F\r");
  ASSERT_TRUE(host.waitForType(DOdaCommon::CB_INFORMATION));

  DOdaCommon::hbxtqInfo info;
  dev->getHBXTQInfo(&info);
  EXPECT_EQ("79", info.capacity);
  EXPECT_EQ("VALUE OUT OF RANGE", dev->setDCoutCutOffDelayTime(11));

  // Deleted while host and port still exist, because onEvent may run until this call returns.
  EXPECT_EQ(0, DOdaUPSDelDevice());
  dev = nullptr;
}

}  // namespace
