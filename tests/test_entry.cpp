// The exported entry points and the process-wide device object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

// The device is torn down before the port and the recorders go: events may
// arrive until DOdaUPSDelDevice returns.
class EntryPoints : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(0, DOdaUPSDelDevice());
    EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
  }

  PtyPort port;
  EventRecorder recorder;
  EventRecorder other;
};

TEST_F(EntryPoints, RefusesNullOrOccupiedDevicePointer) {
  EXPECT_EQ(-257, DOdaUPSGetDevice(nullptr, "/dev/ttyS0", nullptr));

  atHBXTQ* const sentinel = reinterpret_cast<atHBXTQ*>(0x1234);
  atHBXTQ* dev = sentinel;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-257, DOdaUPSGetDevice(&dev, "/dev/ttyS0", nullptr));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());  // no connection was tried
  EXPECT_EQ(sentinel, dev);
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
}

TEST_F(EntryPoints, FailedConnectionStillHandsOutTheDevice) {
  atHBXTQ* dev = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, DOdaUPSGetDevice(&dev, "/dev/ttyACM0", nullptr));
  EXPECT_EQ("COM connect err=-2 \n", testing::internal::GetCapturedStdout());
  ASSERT_NE(nullptr, dev);
  EXPECT_EQ(dev, atHBXTQ::gatHBXTQ.load());
  EXPECT_FALSE(dev->getSerialStatus());
  EXPECT_FALSE(dev->recvThread);

  // The host retries with a fresh null pointer: same object, new port name.
  atHBXTQ* again = nullptr;
  EXPECT_EQ(0, DOdaUPSGetDevice(&again, port.portName(), nullptr));
  EXPECT_EQ(dev, again);
  EXPECT_TRUE(dev->getSerialStatus());
}

TEST_F(EntryPoints, SecondGetWhileConnectedKeepsObjectThreadAndCallback) {
  EventRecorder& first = recorder;
  EventRecorder& second = other;
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &first));
  ASSERT_TRUE(dev->getSerialStatus());
  const std::thread::id receiver = dev->recvThread->get_id();

  atHBXTQ* again = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, DOdaUPSGetDevice(&again, "/dev/ttyACM0", &second));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(dev, again);
  EXPECT_EQ(receiver, dev->recvThread->get_id());
  EXPECT_EQ(&first, dev->callBack.load());

  // Events still go to the first callback.
  port.send("EMSD3\r");
  EXPECT_TRUE(first.waitFor(CB_EMERGENCY, 1, 5s));
  EXPECT_TRUE(second.events().empty());
}

TEST_F(EntryPoints, DeleteTwiceAndWithoutDevice) {
  EXPECT_EQ(0, DOdaUPSDelDevice());
  atHBXTQ* dev = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, "/dev/ttyACM0", nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, DOdaUPSDelDevice());
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
  EXPECT_EQ(0, DOdaUPSDelDevice());

  // A new get after a delete makes a new object.
  atHBXTQ* fresh = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, DOdaUPSGetDevice(&fresh, "/dev/ttyACM0", nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(nullptr, fresh);
}

TEST_F(EntryPoints, DeviceVersionBeforeAnyDeviceMakesAnUnconnectedOne) {
  EXPECT_EQ("", atHBXTQ::DeviceVersion());
  atHBXTQ* made = atHBXTQ::gatHBXTQ;
  ASSERT_NE(nullptr, made);
  EXPECT_FALSE(made->getSerialStatus());
  EXPECT_EQ(nullptr, made->callBack.load());

  // A later get returns that object and ignores its callback argument.
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &recorder));
  EXPECT_EQ(made, dev);
  EXPECT_TRUE(dev->getSerialStatus());
  EXPECT_EQ(nullptr, dev->callBack.load());
}

TEST_F(EntryPoints, BannerLines) {
  testing::internal::CaptureStdout();
  getLibVersion();
  EXPECT_EQ(
      "Lib Version Info:darAZOV-HBX v1.0.3 (ThuFeb2813:56:18CST2019) \n"
      "darAZOV-HBX version: v1.0.3 (ThuFeb2813:56:18CST2019) \n",
      testing::internal::GetCapturedStdout());

  // Only the second line follows the exported text.
  const char* const saved = LIB_VERSION_INFO;
  LIB_VERSION_INFO = "patched";
  testing::internal::CaptureStdout();
  getLibVersion();
  const std::string out = testing::internal::GetCapturedStdout();
  LIB_VERSION_INFO = saved;
  EXPECT_EQ("Lib Version Info:darAZOV-HBX v1.0.3 (ThuFeb2813:56:18CST2019) \npatched \n", out);
}

// Deleting the device from inside onEvent runs on the receive thread, which
// cannot wait for itself: the call is refused and the device keeps working.
TEST_F(EntryPoints, DeleteFromInsideOnEventIsRefusedAndDeviceGoesOn) {
  std::promise<int> result;
  std::atomic<bool> once{false};
  recorder.setHook([&](const hbxtq_test::Event&) {
    if (!once.exchange(true)) result.set_value(DOdaUPSDelDevice());
  });
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &recorder));

  testing::internal::CaptureStdout();
  port.send("EMSD0\r");
  auto refused = result.get_future();
  ASSERT_EQ(std::future_status::ready, refused.wait_for(5s));
  EXPECT_EQ(-1, refused.get());
  // The refusal is printed; give the line a moment to be flushed with the rest.
  port.send("EMSD1\r");
  EXPECT_TRUE(recorder.waitFor(CB_EMERGENCY, 2, 5s));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                   "DOdaUPSDelDevice: not allowed on the receive thread"));
  EXPECT_EQ(dev, atHBXTQ::gatHBXTQ.load());
  EXPECT_TRUE(dev->getSerialStatus());
  // From a host thread the teardown works; no event can reach the hook's
  // locals after this.
  EXPECT_EQ(0, DOdaUPSDelDevice());
}

// A teardown waits for a waiting exchange that another host thread has under
// way; the exchange ends with its normal result and nothing is freed under it.
TEST_F(EntryPoints, DeleteWaitsForExchangeUnderWay) {
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), nullptr));
  auto setting = std::async(std::launch::async, [dev] { return dev->setDCinLostDelayTime(100); });
  // The command on the wire shows the exchange has the port.
  ASSERT_NE(std::string::npos, port.receiveUntil("UVLS0064\r", 5s).find("UVLS0064\r"));
  EXPECT_EQ(0, DOdaUPSDelDevice());
  ASSERT_EQ(std::future_status::ready, setting.wait_for(0s));
  EXPECT_EQ("DEVICE NO RESPONSE", setting.get());
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
}

}  // namespace
