// A host that declares the interface itself, signature by signature as the
// interface describes it, instead of including the library's headers. It
// links only against libHBXTQ.so, so each declaration below must name a
// symbol the library exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "pty_port.h"

namespace DOdaCommon {

enum serial_parity { parity_none = 0 };

class Tserial {
 public:
  char deviceName[16];
  int baudRate;
  serial_parity parity;
  int portFd;

  Tserial();
  ~Tserial();
  int connect(const char* path, int rate, serial_parity parity);
  int sendArray(char* bytes, int count);
};

class IatCallBack;

// Only non-virtual members are called, so no class layout is needed.
class atHBXTQ {
 public:
  char* comSend(char* command, bool wait);
  void paserData(char* line);
  bool getSerialStatus();
};

}  // namespace DOdaCommon

extern "C" int DOdaUPSGetDevice(DOdaCommon::atHBXTQ** device, const std::string& port,
                                DOdaCommon::IatCallBack* callback);
extern "C" int DOdaUPSDelDevice();

namespace {

using namespace std::chrono_literals;

TEST(DescribedHost, SendArrayWritesTheBytes) {
  hbxtq_test::PtyPort port;
  DOdaCommon::Tserial serial;
  ASSERT_EQ(0, serial.connect(port.portName(), 115200, DOdaCommon::parity_none));
  char bytes[] = "B03\r";
  EXPECT_EQ(4, serial.sendArray(bytes, 4));
  EXPECT_EQ("B03\r", port.receiveUntil("\r", 5s));
}

TEST(DescribedHost, ComSendAndPaserDataOnTheDevice) {
  hbxtq_test::PtyPort port;
  DOdaCommon::atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), nullptr));
  ASSERT_TRUE(dev->getSerialStatus());
  char command[] = "B22\r";
  EXPECT_EQ(nullptr, dev->comSend(command, false));
  EXPECT_NE(std::string::npos, port.receiveUntil("B22\r", 5s).find("B22\r"));
  char line[] = "B22:0050\r";
  testing::internal::CaptureStdout();
  dev->paserData(line);  // no callback: not decoded, a warning is printed
  EXPECT_EQ("Warning: IatCallBack function was not registered (== NULL)! \n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, DOdaUPSDelDevice());
}

}  // namespace
