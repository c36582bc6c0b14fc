// The smallest host: connect, print events for a while, tear down.
//   host [PORT] [SECONDS]
// The library's own lines (DOdaUPSSetPrintHandler) are printed after
// "library: ", with what the module sent in them made visible: a line it
// could not read holds its bytes as they came, and an ESC or a C1 byte on a
// terminal is a command to the terminal, not text.
#include <HBXTQ.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Printable ASCII as it is, CR as \r, every other byte as \xNN; the line's
// own end stays.
std::string visible(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && i + 1 == text.size()) {
      out += '\n';
    } else if (c == '\r') {
      out += "\\r";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Any thread of the library's; nothing here waits.
void printLibraryLine(void*, const char* text) {
  std::printf("library: %s", visible(text).c_str());
  std::fflush(stdout);
}

class PrintingHost : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int type, std::string text) override {
    std::printf("%s: %s\n", type == DOdaCommon::CB_EMERGENCY ? "EMERGENCY" : "STATUS",
                visible(text).c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* port = argc > 1 ? argv[1] : "/dev/ttyS0";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
  getLibVersion();
  std::printf("built with the headers of HBXTQ %s\n", HBXTQ_VERSION_STRING);
  DOdaUPSSetPrintHandler(&printLibraryLine, nullptr);

  PrintingHost host;
  DOdaCommon::atHBXTQ* dev = nullptr;
  if (DOdaUPSGetDevice(&dev, port, &host) != 0) return 2;
  const bool connected = dev->getSerialStatus();
  std::printf("%s: %s\n", port, connected ? "connected" : "not connected");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));

  DOdaUPSDelDevice();
  dev = nullptr;
  DOdaUPSSetPrintHandler(nullptr, nullptr);
  return connected ? 0 : 1;
}
