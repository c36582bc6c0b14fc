// The print hook: every line the library prints reaches the host's handler,
// one call per line with its newline, and nothing reaches standard output
// meanwhile; a null handler restores standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

// A host's handler context: the lines and the threads they came on.
struct Printed {
  // Guards `lines` and `threads`: the library's receive thread may append to them while the test
  // thread waits or reads.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;

  // Static, so that it converts to a plain function pointer; the object comes back through
  // `context`. The text is copied, so nothing here relies on `text` after the call returns.
  static void handler(void* context, const char* text) {
    auto* self = static_cast<Printed*>(context);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->lines.emplace_back(text);
      self->threads.push_back(std::this_thread::get_id());
    }
    // A waiter may see the new line as soon as the lock is gone, before this call. The object must
    // therefore outlive the handler's return, not just the wait for its line.
    self->arrived.notify_all();
  }
  // Lines that came before the call count too; false once ten seconds pass with fewer than
  // `count`.
  bool waitForLines(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return lines.size() >= count; });
  }
  std::string joined() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (const auto& line : lines) all += line;
    return all;
  }
};

class PrintHook : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT. The handler goes first: a `Printed` local to the test body is
  // already destroyed here, so nothing printed by the deletion may reach it.
  void TearDown() override {
    DOdaUPSSetPrintHandler(nullptr, nullptr);
    DOdaUPSDelDevice();
  }
};

// The capture redirects the file descriptor, so it sees output from any thread and from C stdio.
// Captures do not nest: `action` must not start one.
std::string printedToStdout(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

struct HostThreadCase {
  const char* name;
  std::function<void()> action;
};

// Found by gtest through the namespace; without it a failing case would be shown as raw bytes.
void PrintTo(const HostThreadCase& c, std::ostream* os) { *os << c.name; }

class PrintHookOnHostThread : public PrintHook,
                              public ::testing::WithParamInterface<HostThreadCase> {};

// The handler gets what standard output gets without it, line by line.
TEST_P(PrintHookOnHostThread, SameLinesAsStandardOutput) {
  // The action runs three times: without a handler, with one, and without again. It has to print
  // the same text each time, even where it opens a new pty.
  const std::string expected = printedToStdout(GetParam().action);
  ASSERT_FALSE(expected.empty());

  Printed printed;
  DOdaUPSSetPrintHandler(&Printed::handler, &printed);
  EXPECT_EQ("", printedToStdout(GetParam().action));
  EXPECT_EQ(expected, printed.joined());
  for (const auto& line : printed.lines) {
    // The first newline must be the last character: "a\n" gives 1 and 1, while "a\nb\n" gives 1
    // and 3 and fails, as does text without a newline.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "not one line: " << line;
  }
  for (const auto& id : printed.threads) EXPECT_EQ(std::this_thread::get_id(), id);

  DOdaUPSSetPrintHandler(nullptr, nullptr);
  EXPECT_EQ(expected, printedToStdout(GetParam().action));
  EXPECT_EQ(expected, printed.joined());  // nothing more reached the handler
}

INSTANTIATE_TEST_SUITE_P(Lines, PrintHookOnHostThread,
                         ::testing::Values(HostThreadCase{"Banner", [] { getLibVersion(); }},
                                           HostThreadCase{"PortNotOpened",
                                                          [] {
                                                            atHBXTQ* dev = nullptr;
                                                            // The name begins like a serial port, but nothing
                                                            // can be opened below a device node.
                                                            DOdaUPSGetDevice(&dev, "/dev/ttyS5/x",
                                                                             nullptr);
                                                            DOdaUPSDelDevice();
                                                          }},
                                           HostThreadCase{"UnsupportedRate",
                                                          [] {
                                                            DOdaCommon::Tserial serial;
                                                            PtyPort port;
                                                            // 1234 is not a termios speed; the pty exists, so a
                                                            // missing port is not the cause.
                                                            serial.connect(port.portName(), 1234,
                                                                           DOdaCommon::parity_none);
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines printed while decoding come on the receive thread.
TEST_F(PrintHook, ReceiveThreadLinesReachTheHandler) {
  PtyPort port;
  EventRecorder host;
  Printed printed;
  // Starts before the device is created and ends after its deletion, so a line leaking to standard
  // output at any point between shows up.
  testing::internal::CaptureStdout();
  DOdaUPSSetPrintHandler(&Printed::handler, &printed);
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  ASSERT_TRUE(dev->getSerialStatus());
  // Two complete lines, each of which prints one message. The CR that ends a line stays in the
  // printed text, hence "\r\n" in the expected strings.
  port.send("XB9:1\rEMSD9\r");
  ASSERT_TRUE(printed.waitForLines(2));
  EXPECT_EQ(0, DOdaUPSDelDevice());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  std::lock_guard<std::mutex> lock(printed.mutex);
  EXPECT_EQ(
      (std::vector<std::string>{"unknown reply XB9:1\r\n", "unknow Emerency code: EMSD9\r\n"}),
      printed.lines);
  for (const auto& id : printed.threads) EXPECT_NE(std::this_thread::get_id(), id);
}

// Once the handler is replaced, its context may go: the receive thread, in
// the middle of a burst of lines, never calls into a released context (the
// sanitizers see it if it does).
TEST_F(PrintHook, ReplacedHandlerIsNoLongerCalled) {
  constexpr int kRounds = 20;
  PtyPort port;
  EventRecorder host;
  // Takes the lines left over from each burst once a round's own context is gone, so it has to
  // live until the device is deleted.
  Printed sink;
  DOdaUPSSetPrintHandler(&Printed::handler, &sink);
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &host));
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += "XB9:" + std::to_string(i) + "\r";
  for (int round = 0; round < kRounds; ++round) {
    auto printed = std::make_unique<Printed>();
    DOdaUPSSetPrintHandler(&Printed::handler, printed.get());
    port.send(burst);
    // One line of the 40 is enough, so the swap below can fall while the rest are still being
    // decoded. It may also be a leftover from the previous round's burst.
    ASSERT_TRUE(printed->waitForLines(1)) << "round " << round;
    // Must come before the reset. The test relies on this call not returning while the receive
    // thread is still inside the old handler.
    DOdaUPSSetPrintHandler(&Printed::handler, &sink);
    printed.reset();
  }
  EXPECT_EQ(0, DOdaUPSDelDevice());
}

}  // namespace
