// How long an emergency takes to reach the host: from the moment the module's
// "EMSD0\r" has been written on the line until the host's onEvent sees
// "DC-IN is Losted", through the library as a host links it. The module
// answers every query meanwhile, so the library works its normal schedule.
// The receive thread reads the port once per pass (200 ms), so the latency
// is mostly where in the pass the line lands; the emergencies are spread over
// the pass by random pauses between them.
//   bench_emergency [COUNT] [--samples FILE]   (FILE: one latency in ms a line)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "pty_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// The module's answers, one per query of the polling schedule.
// clang-format off
const std::map<std::string, std::string> kReplies = {
    {"ATF0", "ATF0:V1.02\r"},
    {"USTG", "USTG:111\r"},
    {"B03",  "B03:0BB8\r"},
    {"B22",  "B22:0050\r"},
    {"UVLG", "UVLG:0078\r"},
    {"UCFG", "UCFG:0005\r"},
    {"B11",  "B11:0064\r"},
    {"B04",  "B04:3A98\r"},
};
// clang-format on

// The module on the master end of the port; the answering thread and the
// emergencies share its writes.
class Module {
 public:
  Module() : answering_([this] { answer(); }) {}
  ~Module() {
    stop_ = true;
    answering_.join();
  }
  const char* portName() const { return port_.portName(); }
  bool send(const std::string& line) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    try {
      port_.send(line);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  void answer() {
    std::string pending;
    char buffer[256];
    while (!stop_) {
      // A bounded wait, so the thread sees stop_ soon after it is set.
      pollfd ready = {port_.masterFd(), POLLIN, 0};
      if (poll(&ready, 1, 100) == 0) continue;
      const ssize_t n = read(port_.masterFd(), buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, n);
      for (size_t end; (end = pending.find('\r')) != std::string::npos; pending.erase(0, end + 1)) {
        const auto reply = kReplies.find(pending.substr(0, end));
        if (reply != kReplies.end()) send(reply->second);
      }
    }
  }
  hbxtq_test::PtyPort port_;
  std::atomic<bool> stop_{false};
  std::mutex writeMutex_;
  std::thread answering_;
};

class TimingHost : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int type, std::string text) override {
    if (type != DOdaCommon::CB_EMERGENCY || text != "DC-IN is Losted") return;
    std::lock_guard<std::mutex> lock(mutex_);
    seenAt_ = Clock::now();
    seen_ = true;
    changed_.notify_all();
  }
  void expect() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_ = false;
  }
  bool wait(Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [this] { return seen_; })) return false;
    *at = seenAt_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool seen_ = false;
  Clock::time_point seenAt_;
};

double percentile(const std::vector<double>& sorted, double p) {
  const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()));
  return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  std::string samplesPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samplesPath = argv[++i];
    } else {
      count = std::max(1, std::atoi(argv[i]));
    }
  }
  // The port fixture moves the process into its own folder: a relative
  // FILE is the caller's, taken from where it started.
  char here[PATH_MAX];
  if (!samplesPath.empty() && samplesPath[0] != '/') {
    if (getcwd(here, sizeof here) == nullptr) {
      std::perror("bench_emergency: getcwd");
      return 1;
    }
    samplesPath = std::string(here) + "/" + samplesPath;
  }

  Module module;
  TimingHost host;
  DOdaCommon::atHBXTQ* device = nullptr;
  DOdaUPSGetDevice(&device, module.portName(), &host);
  const bool connected = device->getSerialStatus();
  std::vector<double> latencies;
  if (connected) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(50, 350);
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      host.expect();
      const Clock::time_point sent = Clock::now();
      Clock::time_point seen;
      if (!module.send("EMSD0\r") || !host.wait(&seen)) {
        std::fprintf(stderr, "bench_emergency: emergency %d never arrived\n", i);
        break;
      }
      latencies.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
    }
  }
  DOdaUPSDelDevice();
  device = nullptr;
  if (latencies.empty()) {
    std::fprintf(stderr, "bench_emergency: no emergency measured\n");
    return 1;
  }

  if (!samplesPath.empty()) {
    FILE* out = std::fopen(samplesPath.c_str(), "w");
    if (out == nullptr) {
      std::perror(samplesPath.c_str());
      return 1;
    }
    for (double ms : latencies) std::fprintf(out, "%.3f\n", ms);
    if (std::fclose(out) != 0) {
      std::perror(samplesPath.c_str());
      return 1;
    }
  }
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double ms : sorted) sum += ms;
  std::printf("emergency latency, module write -> host onEvent, %zu emergencies:\n", sorted.size());
  std::printf(
      "  min %.1f ms  median %.1f ms  mean %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms\n",
      sorted.front(), percentile(sorted, 50), sum / sorted.size(), percentile(sorted, 90),
      percentile(sorted, 99), sorted.back());
  return 0;
}
