// What an idle module costs the NUT driver that watches it, and what the
// driver then pushes to upsd: a simulated module (scenario normal: nothing
// happens but the host's polling and the model's slow drift of its
// temperature), the driver in the foreground on it (-s, no upsd), and the
// benchmark as the driver's one client, reading its socket as upsd does
// (DUMPALL, then every change pushed). From two seconds after the module's
// first whole round, for SECONDS, each thread's wake-ups and time on a CPU
// (as /proc counts them, exactly) and the lines pushed a second, by
// variable. The library's receive thread runs a pass every 200 ms, five
// wake-ups a second: the floor of any host.
//   bench_driver_idle [SECONDS] [--driver PATH]
// (--driver runs another build, to compare.)
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_module.h"
#include "child_process.h"
#include "command_line.h"
#include "simulation.h"

namespace {

using hbxtq_bench::ChildProcess;
using Clock = std::chrono::steady_clock;

// The driver's client: connects as upsd would, asks for the dump and counts
// every line pushed after it, by its first two words ("SETINFO
// ups.temperature"), while counting is on.
class SocketClient {
 public:
  explicit SocketClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        write(fd_, "DUMPALL\n", 8) != 8) {
      (void)close(fd_);
      fd_ = -1;
      return;
    }
    reader_ = std::thread([this] { read(); });
  }
  ~SocketClient() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) (void)close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void counting(bool on) { counting_ = on; }
  std::map<std::string, long> counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }

 private:
  void read() {
    std::string pending;
    bool dumped = false;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "DUMPDONE") dumped = true;
        if (!dumped || !counting_) continue;
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[line.substr(0, second)];
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> counting_{false};
  std::mutex mutex_;
  std::map<std::string, long> counts_;
  std::thread reader_;
};

// What the driver's threads are, by the names it gives them (a build that
// names none has only its main thread told apart).
std::string threadName(const ChildProcess::ThreadCount& t, long tid, pid_t pid) {
  if (tid == pid) return "main thread (the socket loop)";
  if (t.name == "hbxtq-link") return "the link (looks at the record)";
  if (t.name == "hbxtq-settings") return "the settings worker";
  if (t.name == "hbxtq-receive") return "the library's receive thread";
  return "other threads";
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string driver = HBXTQ_DRIVER_PROGRAM;
  hbxtq_bench::readCommandLine(argc, argv, {{"--driver", &driver}}, {{&seconds, 5}});
  // It runs in the simulator's folder.
  char* absolute = realpath(driver.c_str(), nullptr);
  if (absolute != nullptr) driver = absolute;
  std::free(absolute);
  auto sim = hbxtq_bench::startModule("bench_driver_idle", "normal");
  if (!sim) return 1;
  const std::string dir = sim->dir();
  // Without upsd, in the foreground, the simulator's folder as its state
  // path; as root it stays root (-u root) rather than become nut.
  std::vector<std::string> args = {driver, "-s", "idle", "-x", "port=./dev/ttyS0", "-F"};
  if (geteuid() == 0) args.insert(args.end(), {"-u", "root"});
  const std::string log = dir + "/driver.log";
  ChildProcess watcher(args, dir, log, {"NUT_STATEPATH=" + dir});
  if (!watcher.waitForLog("serving [idle]", std::chrono::seconds(10))) {
    std::fprintf(stderr, "bench_driver_idle: the driver did not start (%s)\n", log.c_str());
    return 1;
  }
  SocketClient client(dir + "/hbxtq-idle");
  if (!client.ok()) {
    std::fprintf(stderr, "bench_driver_idle: cannot be the driver's client\n");
    return 1;
  }
  // A whole round polled, then a few seconds for the start-up to settle.
  if (!sim->module().waitForCommand("B04", 1, std::chrono::seconds(30)) ||
      !watcher.waitForLog("data fresh", std::chrono::seconds(30))) {
    std::fprintf(stderr, "bench_driver_idle: the driver never had a whole round (%s)\n",
                 log.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto before = watcher.threads();
  client.counting(true);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = watcher.threads();
  client.counting(false);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::map<std::string, ChildProcess::ThreadCount> rows;
  ChildProcess::ThreadCount all;
  for (const auto& [tid, end] : after) {
    const auto was = before.find(tid);
    if (was == before.end()) continue;
    ChildProcess::ThreadCount& row = rows[threadName(end, tid, watcher.pid())];
    const long wakeUps = end.wakeUps - was->second.wakeUps;
    const long long cpuNs = end.cpuNs - was->second.cpuNs;
    row.wakeUps += wakeUps;
    row.cpuNs += cpuNs;
    all.wakeUps += wakeUps;
    all.cpuNs += cpuNs;
  }
  std::printf("an idle module (scenario normal) and %s on it, %d s after its first round:\n",
              driver.c_str(), seconds);
  std::printf("  %-40s %10s %15s\n", "thread", "wake-ups", "CPU");
  std::printf("  %-40s %10s %15s\n", "", "a second", "a second");
  for (const auto& [name, c] : rows) {
    std::printf("  %-40s %10.2f %12.3f ms\n", name.c_str(), c.wakeUps / elapsed,
                c.cpuNs / 1e6 / elapsed);
  }
  std::printf("  %-40s %10.2f %12.3f ms\n", "the whole driver", all.wakeUps / elapsed,
              all.cpuNs / 1e6 / elapsed);
  std::printf("lines pushed to its client (upsd) a second:\n");
  long total = 0;
  for (const auto& [what, count] : client.counts()) {
    std::printf("  %-50s %8.3f\n", what.c_str(), count / elapsed);
    total += count;
  }
  std::printf("  %-50s %8.3f\n", "all", total / elapsed);
  (void)watcher.stop();
  // The driver removed its socket and PID file; the simulation removes its folder.
  if (unlink(log.c_str()) != 0) std::perror(("bench_driver_idle: " + log).c_str());
  return 0;
}
