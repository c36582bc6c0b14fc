/*
 * Gets a device over a pseudo-terminal, expects ATF0 at the other end, then deletes the device.
 */
#include <gtest/gtest.h>

#include "HBXTQ.h"
#include "pty_port.h"

TEST(Smoke, ConnectsToPty) {
  hbxtq_test::PtyPort port;
  DOdaCommon::atHBXTQ* dev = nullptr;
  // Fatal on failure, because the next line dereferences dev, which starts null.
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), nullptr));
  EXPECT_TRUE(dev->getSerialStatus());
  std::string sent = port.receiveUntil("ATF0\r", std::chrono::seconds(3));
  EXPECT_NE(std::string::npos, sent.find("ATF0\r"));
  EXPECT_EQ(0, DOdaUPSDelDevice());
}
