// What the emergency benchmarks share: a module on the tests' pseudo-terminal
// that answers every query of the library's polling schedule (so the library
// works its normal schedule) and can send an emergency at any moment, and a
// host that notes when its onEvent saw "DC-IN is Losted".
#ifndef HBXTQ_BENCH_EMERGENCY_TIMING_H
#define HBXTQ_BENCH_EMERGENCY_TIMING_H

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "pty_port.h"

namespace hbxtq_bench {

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

inline double percentile(const std::vector<double>& sorted, double p) {
  const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()));
  return sorted[i];
}

}  // namespace hbxtq_bench

#endif  // HBXTQ_BENCH_EMERGENCY_TIMING_H
