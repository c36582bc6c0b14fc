// The smallest host: connect, print events for a while, tear down.
//   host [PORT] [SECONDS]
#include <HBXTQ.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class PrintingHost : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int type, std::string text) override {
    std::printf("%s: %s\n", type == DOdaCommon::CB_EMERGENCY ? "EMERGENCY" : "STATUS",
                text.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* port = argc > 1 ? argv[1] : "/dev/ttyS0";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
  getLibVersion();
  std::printf("built with the headers of HBXTQ %s\n", HBXTQ_VERSION_STRING);

  PrintingHost host;
  DOdaCommon::atHBXTQ* dev = nullptr;
  if (DOdaUPSGetDevice(&dev, port, &host) != 0) return 2;
  const bool connected = dev->getSerialStatus();
  std::printf("%s: %s\n", port, connected ? "connected" : "not connected");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));

  DOdaUPSDelDevice();
  dev = nullptr;
  return connected ? 0 : 1;
}
