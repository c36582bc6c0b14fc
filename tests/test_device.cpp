// The device object: port names, connection codes, the command exchange and
// the receive thread's life.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct NameCase {
  const char* name;
  int code;
  const char* printed;  // by connectHBXTQ (and by the port for -4)
};

// Names are checked before anything is opened: the length first, then the
// device prefixes anywhere in the name.
TEST(DeviceConnect, NameRules) {
  const NameCase cases[] = {
      {"/dev/ttyUSB0", -4, "open fd error! \nCOM connect err=-4 \n"},  // 12: accepted, absent
      {"/dev/ttyUSB10", -3, "COM connect err=-3 \n"},                  // 13, valid prefix
      {"/dev/ttyACM0", -2, "COM connect err=-2 \n"},
      {"", -2, "COM connect err=-2 \n"},
      {"x/dev/ttyS99", -4, "open fd error! \nCOM connect err=-4 \n"},  // prefix after other text
      {"/dev/ttyXR7", -4, "open fd error! \nCOM connect err=-4 \n"},
      {"/dev/ttyMSM7", -4, "open fd error! \nCOM connect err=-4 \n"},
      {"/dev/ttyAP7", -4, "open fd error! \nCOM connect err=-4 \n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    atHBXTQ dev("", nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.code, dev.connectHBXTQ(c.name));
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
    EXPECT_FALSE(dev.getSerialStatus());
    EXPECT_FALSE(dev.recvThread);
    EXPECT_EQ(-1, dev.serial->portFd);
  }
}

TEST(DeviceConnect, WithoutPortObject) {
  atHBXTQ dev("", nullptr);
  dev.serial.reset();
  EXPECT_EQ(-1, dev.connect("/dev/ttyS0"));
}

TEST(DeviceConnect, ConstructorKeepsCallbackOrNull) {
  atHBXTQ without("", nullptr);
  EXPECT_EQ(nullptr, without.callBack.load());
  without.setCallBack(nullptr);
  EXPECT_EQ(nullptr, without.callBack.load());
  EXPECT_EQ(-1, without.serial->portFd);
  EXPECT_EQ(0u, without.pollCount.load());
}

class ConnectedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev_, port_.portName(), nullptr));
    ASSERT_TRUE(dev_->getSerialStatus());
  }
  void TearDown() override { EXPECT_EQ(0, DOdaUPSDelDevice()); }

  PtyPort port_;
  atHBXTQ* dev_ = nullptr;
};

TEST_F(ConnectedDevice, ConnectWhileConnectedIgnoresTheName) {
  EXPECT_EQ(0, dev_->connect("/dev/ttyACM0-far-too-long"));
  EXPECT_TRUE(dev_->getSerialStatus());
}

// After disconnect the object holds an ended thread: connect alone refuses to
// start a second one (-5, port left open); connectHBXTQ releases it first.
TEST_F(ConnectedDevice, ReconnectAfterDisconnect) {
  dev_->disconnect();
  EXPECT_FALSE(dev_->getSerialStatus());
  ASSERT_TRUE(dev_->recvThread);
  EXPECT_FALSE(dev_->recvThread->joinable());
  EXPECT_EQ(-1, dev_->serial->portFd);

  EXPECT_EQ(0, dev_->connectHBXTQ(port_.portName()));
  EXPECT_TRUE(dev_->getSerialStatus());
  ASSERT_TRUE(dev_->recvThread);
  EXPECT_TRUE(dev_->recvThread->joinable());
  // The new thread polls: the firmware query goes out again.
  EXPECT_NE(std::string::npos, port_.receiveUntil("ATF0\r", 5s).find("ATF0\r"));

  dev_->disconnect();
  EXPECT_EQ(-5, dev_->connect(port_.portName()));
  EXPECT_TRUE(dev_->getSerialStatus());
  EXPECT_NE(-1, dev_->serial->portFd);
  EXPECT_FALSE(dev_->recvThread->joinable());
}

TEST_F(ConnectedDevice, ReceiveThreadEndsWithinAPass) {
  dev_->serialStatus = false;
  const auto start = Clock::now();
  dev_->recvThread->join();
  // One pass is about 200 ms; the bound only guards against a hang.
  EXPECT_LT(Clock::now() - start, 5s);
}

// A host whose handler throws must not end the process: the receive thread
// says so and goes on with the next line.
TEST(ReceiveThread, SurvivesAnExceptionFromTheHost) {
  struct ThrowingHost : hbxtq_test::EventRecorder {
    void onEvent(int type, std::string text) override {
      EventRecorder::onEvent(type, text);
      if (text == "DC-IN is Losted") throw std::runtime_error("host failure");
    }
  };
  PtyPort port;
  ThrowingHost host;
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  testing::internal::CaptureStdout();
  port.send("EMSD0\r");
  ASSERT_TRUE(host.waitFor(DOdaCommon::CB_EMERGENCY, 1, 5s));
  port.send("EMSD1\r");
  EXPECT_TRUE(host.waitFor(DOdaCommon::CB_EMERGENCY, 2, 5s));
  EXPECT_EQ(0, DOdaUPSDelDevice());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                   "HBXTQ receive thread: exception ignored: host failure\n"));
}

// A device with an open port and no receive thread: the test alone reads.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, dev_.serial->connect(port_.portName(), 115200, DOdaCommon::parity_none));
  }

  // Writes on the module side and waits until the bytes are in the port's input queue.
  void sendAndSettle(const std::string& bytes) {
    ASSERT_TRUE(port_.sendQueued(bytes)) << "bytes never reached the port";
  }

  PtyPort port_;
  atHBXTQ dev_{"", nullptr};
};

TEST_F(Exchange, SendWithoutWaitWritesExactlyAndReadsNothing) {
  sendAndSettle("B22:0050\r");
  EXPECT_EQ(nullptr, dev_.comSend("B03\r", false));
  EXPECT_EQ("B03\r", port_.receive(300ms));
  // The pending line is still there for the next read.
  EXPECT_STREQ("B22:0050\r", dev_.comRecv(false));
}

TEST_F(Exchange, WaitingSendWithoutAnswerGivesEmptyReplyAfterTwoPauses) {
  const auto start = Clock::now();
  const char* reply = dev_.comSend("ATF0\r", true);
  EXPECT_GE(Clock::now() - start, 390ms);
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ(dev_.replyBuf, reply);
  EXPECT_STREQ("", reply);
  EXPECT_FALSE(dev_.waitReply);
}

TEST_F(Exchange, WaitingSendClearsThePortThenReadsTheReply) {
  sendAndSettle("STALE\r");
  std::thread module([this] {
    if (port_.receiveUntil("ATF0\r", 3s).find("ATF0\r") != std::string::npos) {
      port_.send("ATF0:V1.0\r");
    }
  });
  const std::string reply = dev_.comSend("ATF0\r", true);
  module.join();
  EXPECT_EQ("ATF0:V1.0\r", reply);
}

// What waits on the port before the command goes out, and what the module
// sends unasked before its reply, goes to the receive thread, not astray.
TEST_F(Exchange, InputThatIsNoReplyIsHandedOverInOrder) {
  sendAndSettle("EMSD3\rB22:0050\r\n");
  std::thread module([this] {
    if (port_.receiveUntil("UVLS0064\r", 3s).find("UVLS0064\r") != std::string::npos) {
      port_.send("EMSD0\r\nOK\r\n");
    }
  });
  EXPECT_EQ("OK", dev_.setDCinLostDelayTime(100));
  module.join();
  EXPECT_STREQ("OK\r", dev_.replyBuf);
  EXPECT_EQ("EMSD3\rB22:0050\r\nEMSD0\r\n", dev_.handedOver);
}

TEST_F(Exchange, ReadsStayOffThePortWhileAnExchangeOwnsIt) {
  sendAndSettle("B22:0050\r");
  std::strcpy(dev_.recvBuf, "kept");
  dev_.waitReply = true;
  EXPECT_EQ(nullptr, dev_.comRecv(false));
  EXPECT_STREQ("kept", dev_.recvBuf);
  EXPECT_STREQ("B22:0050\r", dev_.comRecv(true));
  dev_.waitReply = false;
}

TEST_F(Exchange, ClosedPortSendsNothingAndReadsEmpty) {
  dev_.serial->disconnect();
  EXPECT_EQ(nullptr, dev_.comSend("B03\r", false));
  EXPECT_STREQ("", dev_.comSend("ATF0\r", true));
  EXPECT_STREQ("", dev_.comRecv(false));
}

}  // namespace
