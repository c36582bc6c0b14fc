// What a connected device costs the host: CPU time of the whole process
// while the library polls a silent module, and while the module answers
// every query and floods lines at the line's rate; plus the memory the
// device object takes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "pty_port.h"

namespace {

using namespace std::chrono_literals;

FILE* figures = stdout;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Quiet : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int, std::string) override { ++events; }
  std::atomic<long> events{0};
};

void measure(const char* what, double seconds, const std::function<void()>& during = {}) {
  const double cpu0 = cpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  if (during) {
    during();
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
  const double cpu = cpuSeconds() - cpu0;
  std::fprintf(figures, "%-44s %6.2f s wall  %8.4f s CPU  (%.3f%% of one core)\n", what,
               wall.count(), cpu, 100.0 * cpu / wall.count());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  // The figures go to the terminal; the library's diagnostic lines (a CR LF
  // module makes one per lone LF) go to /dev/null.
  figures = fdopen(dup(STDOUT_FILENO), "w");
  setvbuf(figures, nullptr, _IOLBF, 0);
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
  hbxtq_test::PtyPort port;
  Quiet host;

  const long rss0 = rssKiB();
  DOdaCommon::atHBXTQ* dev = nullptr;
  DOdaUPSGetDevice(&dev, port.portName(), &host);
  if (!dev || !dev->getSerialStatus()) {
    std::fputs("could not connect to the pseudo-terminal\n", figures);
    return 1;
  }
  std::fprintf(figures, "device object: %zu bytes; resident memory grew by %ld KiB on connecting\n",
               sizeof(DOdaCommon::atHBXTQ), rssKiB() - rss0);

  measure("connected, silent module", seconds);

  // The module answers the firmware query, then floods a line mix at
  // 115200 bit/s (about 11.5 bytes per millisecond) with CR LF line ends.
  port.send("ATF0:V1.0\r\n");
  long sent = 0;
  measure("module flooding at line rate (CR LF)", seconds, [&] {
    const std::string burst = "B22:0050\r\nB03:0BB8\r\nUSTG:111\r\nB04:3A98\r\n";  // 42 bytes
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      port.send(burst);
      sent += 8;
      next += std::chrono::microseconds(42 * 10 * 1000000 / 115200);
      std::this_thread::sleep_until(next);
      (void)port.receive(0ms);  // keep the library's queries from piling up
    }
  });
  std::fprintf(figures, "lines sent during the flood: %ld; events delivered in all: %ld\n", sent,
               host.events.load());

  DOdaUPSDelDevice();
  return 0;
}
