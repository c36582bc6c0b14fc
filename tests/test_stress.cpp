// Every operation from several host threads at once while the module streams
// replies and emergencies, then the teardown while a setting is being sent.
// Meant for ThreadSanitizer (any report fails the run there); in the other
// builds it shows that nothing crashes, hangs or answers out of its set.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using DOdaCommon::CB_INFORMATION;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The module: answers every command it reads, and between answers sends
// emergencies and changing capacities on its own.
class StreamingModule {
 public:
  explicit StreamingModule(int masterFd) : fd_(masterFd), thread_([this] { run(); }) {}
  ~StreamingModule() {
    stop_ = true;
    thread_.join();
  }
  unsigned emergenciesSent() const { return emergencies_; }
  unsigned commandsAnswered() const { return answered_; }

 private:
  void write(const std::string& line) {
    // Short or failed writes are the module's loss; the library copes with both.
    (void)!::write(fd_, line.data(), line.size());
  }

  std::string answer(const std::string& command) {
    ++answered_;
    if (command == "ATF0") return "ATF0:V1.02\r";
    if (command == "USTG") return (answered_ % 2) ? "USTG:111\r" : "USTG:101\r";
    if (command == "B03") return (answered_ % 2) ? "B03:0BB8\r" : "B03:0BA6\r";
    if (command == "B22") return "B22:0050\r";
    if (command == "UVLG") return "UVLG:0078\r";
    if (command == "UCFG") return "UCFG:0005\r";
    if (command == "B11") return "B11:0064\r";
    if (command == "B04") return "B04:3138\r";
    if (command.compare(0, 4, "UVLS") == 0 || command.compare(0, 4, "UCFS") == 0) return "OK\r";
    --answered_;
    return "";
  }

  void run() {
    std::string pending;
    unsigned tick = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) pending.append(buf, static_cast<size_t>(n));
      }
      for (size_t end; (end = pending.find('\r')) != std::string::npos;) {
        const std::string reply = answer(pending.substr(0, end));
        pending.erase(0, end + 1);
        if (!reply.empty()) write(reply);
      }
      // One unasked line every 100 ms or so: often enough to race the host's
      // readers, seldom enough that a setting's "OK" is often the line its
      // exchange reads.
      if (++tick % 10 == 0) {
        if (tick % 2 == 0) {
          write("EMSD" + std::to_string(tick % 7) + "\r");
          ++emergencies_;
        } else {
          char capacity[16];
          std::snprintf(capacity, sizeof capacity, "B22:%04X\r", 1 + tick % 90);
          write(capacity);
        }
      }
    }
  }

  const int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> emergencies_{0};
  std::atomic<unsigned> answered_{0};
  std::thread thread_;
};

bool isSettingResult(const std::string& r) { return r == "OK" || r == "DEVICE NO RESPONSE"; }

TEST(Stress, EveryOperationFromManyThreadsThenTeardownDuringAnExchange) {
  EventRecorder first;
  EventRecorder second;
  PtyPort port;
  StreamingModule module(port.masterFd());
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &first));
  ASSERT_TRUE(dev->getSerialStatus());

  testing::internal::CaptureStdout();  // warnings while no callback is set
  // Two threads make waiting exchanges, with pauses in which the receive
  // thread gets the port (an exchange keeps it off for 400 ms and the
  // polling waits for it); four call
  // the other operations without pause.
  constexpr int kExchangers = 2;
  constexpr int kThreads = 6;
  std::atomic<unsigned> calls{0};
  std::atomic<unsigned> exchanges{0};
  std::atomic<unsigned> accepted{0};
  std::atomic<unsigned> badResults{0};
  const auto until = Clock::now() + 4s;
  auto count = [&](const std::string& result) {
    if (!isSettingResult(result)) ++badResults;
    if (result == "OK") ++accepted;
  };
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (unsigned i = static_cast<unsigned>(t); Clock::now() < until; ++i) {
        if (t < kExchangers) {
          switch (i % 3) {
            case 0:
              count(dev->setDCinLostDelayTime(3 + static_cast<int>(rng() % 358)));
              break;
            case 1:
              count(dev->setDCoutCutOffDelayTime(1 + static_cast<int>(rng() % 10)));
              break;
            default:
              (void)dev->getDevVersion();
              break;
          }
          ++exchanges;
          std::this_thread::sleep_for(1000ms);
          continue;
        }
        switch (i % 5) {
          case 0: {
            DOdaCommon::hbxtqInfo info;
            dev->getHBXTQInfo(&info);
            if (info.hbx != "0" && info.hbx != "1") ++badResults;
            break;
          }
          case 1:
            if (dev->getInformation().front() != '{') ++badResults;
            break;
          case 2:
            (void)dev->getVersion();
            break;
          case 3: {
            DOdaCommon::IatCallBack* const sinks[] = {&first, &second, nullptr};
            dev->setCallBack(sinks[rng() % 3]);
            break;
          }
          default:
            if (!dev->getSerialStatus()) ++badResults;
            break;
        }
        ++calls;
      }
    });
  }
  for (std::thread& h : hosts) h.join();
  dev->setCallBack(&first);

  // The teardown while a setting is under way: it waits for the exchange,
  // which ends with its own result.
  std::string lastResult;
  std::thread setter([&] { lastResult = dev->setDCoutCutOffDelayTime(7); });
  bool underWay = false;
  for (const auto end = Clock::now() + 5s; !underWay && Clock::now() < end;) {
    underWay = dev->waitReply;
    if (!underWay) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(0, DOdaUPSDelDevice());
  setter.join();
  (void)testing::internal::GetCapturedStdout();

  EXPECT_TRUE(underWay);
  EXPECT_TRUE(isSettingResult(lastResult)) << lastResult;
  EXPECT_EQ(0u, badResults.load());
  EXPECT_EQ(nullptr, atHBXTQ::gatHBXTQ.load());
  const size_t emergencies = first.texts(CB_EMERGENCY).size() + second.texts(CB_EMERGENCY).size();
  EXPECT_LE(emergencies, module.emergenciesSent());
  EXPECT_GT(emergencies, 0u) << "the receive thread never decoded during the run";
  std::printf(
      "stress: %u calls from %d threads and %u exchanges (%u settings accepted) from %d "
      "in 4 s, module answered %u commands, emergencies sent %u, delivered %zu (none "
      "while no callback was set), information events %zu; teardown during an "
      "exchange: %s\n",
      calls.load(), kThreads - kExchangers, exchanges.load(), accepted.load(), kExchangers,
      module.commandsAnswered(), module.emergenciesSent(), emergencies,
      first.texts(CB_INFORMATION).size() + second.texts(CB_INFORMATION).size(), lastResult.c_str());
}

}  // namespace
