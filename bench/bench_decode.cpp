// Decoding and reporting costs on the receive thread: how long one module
// line takes to decode, and one information document to build.
#include <chrono>
#include <cstdio>
#include <string>

#include "HBXTQ.h"

namespace {

class CountingHost : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int, std::string text) override { bytes += text.size(); }
  size_t bytes = 0;
};

// Reads the clock only twice around the whole loop, so its own cost nearly vanishes in the mean;
// the loop and the call of f stay included. f receives the call's index, and calls must not be 0.
template <class F>
double nanosPerCall(long calls, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) f(i);
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(calls);
}

}  // namespace

int main() {
  CountingHost host;
  DOdaCommon::atHBXTQ dev("", &host);
  constexpr long kCalls = 200000;

  struct Case {
    const char* what;
    const char* lines[2];  // alternated, so that changes raise events where they do
  };
  const Case cases[] = {
      {"B04 register (first rows)", {"B04:3A98\r", "B04:3A99\r"}},
      {"UCFG register (late rows)", {"UCFG:0005\r", "UCFG:0006\r"}},
      {"temperature, changing (event)", {"B03:0BB8\r", "B03:0BA6\r"}},
      {"capacity, changing (event)", {"B22:0050\r", "B22:004F\r"}},
      {"emergency (event)", {"EMSD3\r", "EMSD4\r"}},
  };
  std::printf("%-34s %12s\n", "line kind", "ns/line");
  for (const Case& c : cases) {
    // i & 1 takes lines[0] on even calls and lines[1] on odd ones, so B03:0BB8 and B03:0BA6 take
    // turns and no line repeats the one before it.
    const double ns = nanosPerCall(kCalls, [&](long i) { dev.paserData(c.lines[i & 1]); });
    std::printf("%-34s %12.0f\n", c.what, ns);
  }
  std::string doc;
  const double docNs = nanosPerCall(kCalls, [&](long) { doc = dev.getInformation(); });
  std::printf("%-34s %12.0f  (%zu bytes)\n", "getInformation", docNs, doc.size());
  // Ten bits a byte: one start, eight data and one stop bit. 31 bytes make 310 bits, about 2690972
  // ns at 115200 bit/s; 1e9 turns the arithmetic into floating point.
  std::printf("line budget at 115200 bit/s: %.0f ns per 31-byte line\n", 31 * 10 * 1e9 / 115200);
  std::printf("(events delivered: %zu bytes)\n", host.bytes);
  return 0;
}
