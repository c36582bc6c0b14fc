// The tap between a module's port and a host: a second pseudo-terminal
// stands for the module's serial port (its link is the module's device
// node), the test plays the module on its master and the host on the tap's
// slave. What one side sends, the other gets unchanged; the trace shows it;
// a hang-up of the module's side unplugs the host's, until the port is back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "linked_pty.h"
#include "tap.h"
#include "temp_dir.h"
#include "trace.h"
#include "trace_reader.h"

namespace hbxtq_test {
namespace {

using hbxtq_sim::LinkedPty;
using hbxtq_sim::Tap;
using namespace std::chrono_literals;

// Opens a raw terminal by path (the program's port follows the library's
// rules; these tests are about the relay).
int openRaw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t;
  if (fd != -1 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    (void)tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

class PathPort : public hbxtq_sim::ModulePort {
 public:
  explicit PathPort(std::string path) : path_(std::move(path)) {}
  ~PathPort() override { close(); }
  const std::string& name() const override { return path_; }
  int open(std::string* error) override {
    fd_ = openRaw(path_);
    if (fd_ == -1) *error = "cannot open " + path_ + ": " + std::strerror(errno);
    return fd_;
  }
  void close() override {
    if (fd_ != -1) (void)::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ASSERT_GE(poll(&p, 1, 1000), 0);
    }
  }
}

// Reads `count` bytes from `fd`, or what came within the bound.
std::string readBytes(int fd, size_t count) {
  std::string got;
  eventually([&] {
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    return got.size() >= count;
  });
  return got;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The module's side: a pseudo-terminal whose link stands for the port.
struct Fixture {
  TempDir tmp{"hbxtq-tap"};
  std::unique_ptr<LinkedPty> module;
  std::unique_ptr<Tap> tap;
  std::string trace;

  void start() {
    std::string error;
    module = LinkedPty::create(tmp.path() + "/module", "", &error);
    ASSERT_TRUE(module) << error;
    ASSERT_EQ(0, fcntl(module->masterFd(), F_SETFL, O_NONBLOCK));
    trace = tmp.path() + "/tap.trace";
    Tap::Options options;
    options.port = std::make_unique<PathPort>(module->linkPath());
    options.traceFile = trace;
    options.dir = tmp.path() + "/host";
    options.retry = 50ms;
    tap = Tap::start(std::move(options), &error);
    ASSERT_TRUE(tap) << error;
  }
};

TEST(Tap, RelaysEveryByteBothWaysUnchangedAndTracesIt) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  const int host = openRaw(f.tap->line().linkPath());
  ASSERT_NE(-1, host);
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));

  writeAll(host, "USTG\r" + every);
  EXPECT_EQ("USTG\r" + every, readBytes(f.module->masterFd(), 5 + every.size()));
  // A reply with CR LF, and a line with no end at all (written once quiet).
  writeAll(f.module->masterFd(), "USTG:111\r\n" + every + "B22:0050");
  EXPECT_EQ("USTG:111\r\n" + every + "B22:0050", readBytes(host, 18 + every.size()));
  EXPECT_EQ(every.size() + 5, f.tap->bytesToModule());
  EXPECT_EQ(every.size() + 18, f.tap->bytesToHost());

  // The bytes after the last LF make one line with the unended one.
  ASSERT_TRUE(eventually([&] {
    return readFile(f.trace).find("\\xffB22:0050\n") != std::string::npos;
  })) << readFile(f.trace);
  const std::string text = readFile(f.trace);
  EXPECT_NE(std::string::npos, text.find(" > USTG\\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find(" < USTG:111\\r\\n\n")) << text;
  EXPECT_NE(std::string::npos, text.find(" * tap: module port " + f.module->linkPath() + "\n"));
  (void)close(host);
}

TEST(Tap, HangUpOfTheModuleUnplugsTheHostUntilThePortIsBack) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  int host = openRaw(f.tap->line().linkPath());
  ASSERT_NE(-1, host);

  // The adapter is pulled out: its device node goes, the master closes.
  f.module->unplug();
  ASSERT_TRUE(eventually([&] { return !f.tap->modulePlugged(); }));
  EXPECT_NE(0, access(f.tap->line().linkPath().c_str(), F_OK)) << "the host's link stays";
  char byte;
  EXPECT_TRUE(eventually([&] {
    const ssize_t n = read(host, &byte, 1);
    return n == 0 || (n < 0 && errno == EIO);
  })) << "the host's line does not hang up";
  (void)close(host);

  // Back: a new pseudo-terminal behind the host's same link.
  std::string error;
  ASSERT_TRUE(f.module->plugBack(&error)) << error;
  ASSERT_EQ(0, fcntl(f.module->masterFd(), F_SETFL, O_NONBLOCK));
  ASSERT_TRUE(eventually([&] { return f.tap->modulePlugged(); }));
  host = openRaw(f.tap->line().linkPath());
  ASSERT_NE(-1, host);
  writeAll(f.module->masterFd(), "EMSD6\r");
  EXPECT_EQ("EMSD6\r", readBytes(host, 6));
  writeAll(host, "USTG\r");
  EXPECT_EQ("USTG\r", readBytes(f.module->masterFd(), 5));
  (void)close(host);

  // The trace tells it with the words a replay takes for an unplug.
  const std::string text = readFile(f.trace);
  EXPECT_NE(std::string::npos,
            text.find(" * unplugged: module port " + f.module->linkPath() + " hung up"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find(" * plugged back: module port " + f.module->linkPath() + " is back"))
      << text;
}

// Nobody reads the host's line for long: what it cannot take is lost, as on
// a port nobody has open, so a host that opens it later (and flushes, as
// the library does) gets the module's new lines, not a backlog.
TEST(Tap, DropsWhatTheHostsLineCannotTake) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  const std::string flood(256 * 1024, 'x');
  writeAll(f.module->masterFd(), flood);
  ASSERT_TRUE(eventually([&] { return f.tap->bytesToHost() == flood.size(); }));
  ASSERT_TRUE(eventually([&] {
    return readFile(f.trace).find(" * the host takes nothing: bytes dropped\n") !=
           std::string::npos;
  })) << "no note of the dropped bytes";
  const int host = openRaw(f.tap->line().linkPath());
  ASSERT_NE(-1, host);
  ASSERT_EQ(0, tcflush(host, TCIOFLUSH));
  writeAll(f.module->masterFd(), "EMSD0\r");
  EXPECT_EQ("EMSD0\r", readBytes(host, 6));
  EXPECT_TRUE(eventually([&] {
    return readFile(f.trace).find(" * the host takes bytes again; ") != std::string::npos;
  }));
  (void)close(host);
}

// Noise from the module and a host that never sends CR, 1 MiB each and no
// line end (nobody reads either side: what they cannot take is dropped, as
// DropsWhatTheHostsLineCannotTake shows): the trace writes them as they
// come, in records of at most kMaxTraceRecord bytes that read back as the
// same bytes.
TEST(Tap, TracesALineWithoutAnEndInBoundedRecords) {
  using hbxtq_sim::kMaxTraceRecord;
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  const int host = openRaw(f.tap->line().linkPath());
  ASSERT_NE(-1, host);
  std::string noise, garbage;
  for (size_t i = 0; i < (1u << 20); ++i) {
    noise.push_back(i % 7 == 0 ? '\xfe' : '~');
    garbage.push_back(static_cast<char>('A' + i % 26));
  }
  writeAll(f.module->masterFd(), noise);
  writeAll(host, garbage);

  std::vector<hbxtq_sim::TraceLine> lines;
  std::string error;
  auto traced = [&](char direction) {
    std::string bytes;
    for (const hbxtq_sim::TraceLine& line : lines) {
      if (line.direction != direction) continue;
      EXPECT_LE(line.bytes.size(), kMaxTraceRecord);
      bytes += line.bytes;
    }
    return bytes;
  };
  // The last record is written once the line is quiet.
  EXPECT_TRUE(eventually([&] {
    return hbxtq_sim::readTraceFile(f.trace, &lines, &error) && traced('<') == noise &&
           traced('>') == garbage;
  })) << error
      << ": " << traced('<').size() << " of " << noise.size() << " from the module, "
      << traced('>').size() << " of " << garbage.size() << " from the host";
  (void)close(host);
}

TEST(Tap, StartsNothingWhenThePortDoesNotOpen) {
  TempDir tmp("hbxtq-tap");
  Tap::Options options;
  options.port = std::make_unique<PathPort>(tmp.path() + "/dev/ttyS0");
  options.traceFile = tmp.path() + "/tap.trace";
  options.dir = tmp.path() + "/host";
  std::string error;
  EXPECT_FALSE(Tap::start(std::move(options), &error));
  EXPECT_EQ("cannot open " + tmp.path() + "/dev/ttyS0: No such file or directory", error);
  EXPECT_NE(0, access((tmp.path() + "/host").c_str(), F_OK));
  EXPECT_NE(0, access((tmp.path() + "/tap.trace").c_str(), F_OK));
}

}  // namespace
}  // namespace hbxtq_test
