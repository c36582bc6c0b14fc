// A recorded module played back: which recorded reply a host gets for each
// command at each moment (the script, from a small trace), and the replay
// on its pseudo-terminal as a host meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replay.h"
#include "replay_script.h"
#include "temp_dir.h"
#include "trace.h"
#include "trace_reader.h"

namespace hbxtq_test {
namespace {

using hbxtq_sim::Replay;
using hbxtq_sim::ReplayScript;
using namespace std::chrono_literals;

// A module polled about once a second: answers, an emergency, a setting
// answered OK, an asking left unanswered, a reply whose LF came apart, an
// unplug and a plug-back, and a late reply after a silence.
constexpr const char* kTrace =
    "# hbxtq-sim trace 1\n"
    "     1.000 > ATF0\\r\n"
    "     1.002 < ATF0:V1.02\\r\n"
    "     2.000 > USTG\\r\n"
    "     2.001 < USTG:111\\r\n"
    "     3.000 > USTG\\r\n"
    "     3.001 < USTG:101\\r\n"
    "     3.500 < EMSD0\\r\n"
    "     4.000 > UVLS012c\\r\n"
    "     4.000 > B22\\r\n"
    "     4.001 < B22:0050\\r\n"
    "     4.050 < OK\\r\n"
    "     5.000 > USTG\\r\n"
    "     6.000 > B22\\r\n"
    "     6.001 < B22:004F\\r\n"
    "     6.002 < \\n\n"
    "     7.000 *    9.000 unplugged: the master is closed, the host's line is dead\n"
    "     8.000 *   10.000 plugged back: /dev/pts/9 behind the same link\n"
    "    10.000 > B03\\r\n"
    "    12.500 > B03\\r\n"
    "    13.000 > B03\\r\n"
    "    13.001 < B03:0BB8\\r\n"
    "    13.500 < XYZ:1\\r\n"
    "    14.000 * tap: the end\n";

ReplayScript scriptOf(const std::string& text) {
  std::vector<hbxtq_sim::TraceLine> lines;
  std::string error;
  EXPECT_TRUE(hbxtq_sim::parseTrace(text, "t", &lines, &error)) << error;
  return ReplayScript(lines);
}

// The pieces as "+0.001 B22:004F\r" lines, or "never" for no reply at all.
std::string shown(const std::vector<ReplayScript::Piece>* reply) {
  if (reply == nullptr) return "never";
  std::string out;
  for (const ReplayScript::Piece& piece : *reply) {
    char at[32];
    std::snprintf(at, sizeof at, "%s+%.3f ", out.empty() ? "" : "|", piece.at);
    out += at + piece.bytes;
  }
  return out;
}

TEST(ReplayScript, AnswersEachCommandAsTheModuleDidAtThatMoment) {
  const ReplayScript script = scriptOf(kTrace);
  EXPECT_DOUBLE_EQ(1.0, script.start());
  EXPECT_DOUBLE_EQ(14.0, script.end());
  const struct {
    const char* command;
    double at;
    std::string reply;
  } cases[] = {
      {"ATF0", 1.0, "+0.002 ATF0:V1.02\r"},
      {"USTG", 0.5, "+0.001 USTG:111\r"},   // before the recorded host asked: its first answer
      {"USTG", 2.5, "+0.001 USTG:111\r"},   // the latest asking up to now
      {"USTG", 2.95, "+0.001 USTG:101\r"},  // a few ms early for the next: taken
      {"USTG", 5.5, ""},                    // left unanswered: silence stays silence
      {"UVLS012c", 4.0, "+0.050 OK\r"},     // no tag: the setting's, not B22's
      {"B22", 4.2, "+0.001 B22:0050\r"},
      {"B22", 6.0, "+0.001 B22:004F\r|+0.002 \n"},  // the LF written apart goes with its line
      {"B03", 11.0, ""},                            // asked in the silence
      {"B03", 13.0, "+0.001 B03:0BB8\r"},           // the reply is the latest asking's
      {"UVLS0078", 4.0, "never"},                   // another value: never answered
      {"ATSN", 1.0, "never"},                       // never asked
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply, shown(script.answer(c.command, c.at))) << c.command << " at " << c.at;
  }
  ASSERT_EQ(2u, script.unasked().size());
  EXPECT_EQ("EMSD0\r", script.unasked()[0].bytes);
  EXPECT_DOUBLE_EQ(3.5, script.unasked()[0].at);
  EXPECT_EQ("XYZ:1\r", script.unasked()[1].bytes);  // a tag nothing waited for
  ASSERT_EQ(2u, script.plugs().size());
  EXPECT_FALSE(script.plugs()[0].plugged);
  EXPECT_DOUBLE_EQ(7.0, script.plugs()[0].at);
  EXPECT_TRUE(script.plugs()[1].plugged);
}

TEST(ReplayScript, TellsUnplugNotesFromOthers) {
  const std::pair<const char*, int> cases[] = {
      {"   5.000 unplugged: the master is closed", 0},
      {"unplugged: module port ./dev/ttyS0 hung up (end of file)", 0},
      {"  20.000 plugged back: /dev/pts/4 behind the same link", 1},
      {"plugged back: module port ./dev/ttyS0 is back", 1},
      {"   5.000 unplug (line 4)", -1},
      {"  20.000 plug back failed: no pty", -1},
      {"the host says: unplugged", -1},
  };
  for (const auto& c : cases) {
    bool plugged = false;
    const bool isPlug = hbxtq_sim::plugNote(c.first, &plugged);
    EXPECT_EQ(c.second >= 0, isPlug) << c.first;
    if (isPlug) {
      EXPECT_EQ(c.second == 1, plugged) << c.first;
    }
  }
}

// A reply and a run of noise longer than a trace's record, written by the
// trace in pieces: each comes back whole, piece after piece, though a piece
// ends in a NUL (which ends a line for the replay) and a record of the host's
// stands between two of them.
TEST(ReplayScript, PlaysALineCutAtTheTracesBoundWhole) {
  using hbxtq_sim::kMaxTraceRecord;
  TempDir tmp("hbxtq-replay");
  const std::string path = tmp.path() + "/long.trace";
  std::string reply = "B22:" + std::string(2 * kMaxTraceRecord + 100, 'U') + "\r";
  reply[kMaxTraceRecord - 1] = '\0';
  std::string noise(3 * kMaxTraceRecord + 5, '\xfe');
  noise[2 * kMaxTraceRecord - 1] = '\0';
  {
    std::string error;
    auto trace = hbxtq_sim::Trace::open(path, &error);
    ASSERT_TRUE(trace) << error;
    trace->bytes('>', "B22\r", false);
    trace->bytes('<', reply.substr(0, 5000), false);
    trace->bytes('>', "US", false);  // a command begun, not ended
    trace->bytes('<', reply.substr(5000), false);
    trace->bytes('<', noise, true);
  }
  std::vector<hbxtq_sim::TraceLine> lines;
  std::string error;
  ASSERT_TRUE(hbxtq_sim::readTraceFile(path, &lines, &error)) << error;
  const ReplayScript script(lines);
  auto whole = [](const std::vector<ReplayScript::Piece>& pieces) {
    std::string bytes;
    for (const ReplayScript::Piece& piece : pieces) {
      EXPECT_LE(piece.bytes.size(), kMaxTraceRecord);
      bytes += piece.bytes;
    }
    return bytes;
  };
  const std::vector<ReplayScript::Piece>* answer = script.answer("B22", 0);
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(3u, answer->size());
  EXPECT_EQ(reply, whole(*answer));
  EXPECT_EQ(4u, script.unasked().size());
  EXPECT_EQ(noise, whole(script.unasked()));
}

// ---- The replay as a host meets it -------------------------------------------

class RawHost {
 public:
  explicit RawHost(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t;
    if (fd_ != -1 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      (void)tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~RawHost() {
    if (fd_ != -1) (void)close(fd_);
  }
  bool ok() const { return fd_ != -1; }
  void send(const std::string& bytes) {
    ASSERT_EQ(ssize_t(bytes.size()), write(fd_, bytes.data(), bytes.size()));
  }
  // Reads until `needle` has come, the line hangs up or `timeout`; all that came.
  std::string until(const std::string& needle, std::chrono::milliseconds timeout,
                    bool* hungUp = nullptr) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      (void)poll(&p, 1, 50);
      char buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) got_.append(buffer, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno == EIO)) {
        if (hungUp != nullptr) *hungUp = true;
        break;
      }
    }
    return got_;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

TEST(Replay, PlaysTheModuleSideToAHost) {
  TempDir tmp("hbxtq-replay");
  const std::string path = tmp.path() + "/short.trace";
  {
    std::ofstream out(path);
    // The recorded host asked at 0.500; its emergency came 0.3 s later; an
    // unplug ends it.
    out << "     0.500 > USTG\\r\n"
           "     0.501 < USTG:101\\r\n"
           "     0.800 < EMSD0\\r\n"
           "     1.000 > B22\\r\n"
           "     1.100 *    4.000 unplugged: the master is closed\n"
           "     1.200 * the end\n";
  }
  std::mutex mutex;
  std::vector<std::string> unanswered;
  std::atomic<bool> ended{false};
  Replay::Options options;
  options.traceFile = path;
  options.dir = tmp.path() + "/module";
  options.onUnanswered = [&](const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex);
    unanswered.push_back(command);
  };
  options.onFinished = [&] { ended = true; };
  std::string error;
  auto replay = Replay::start(options, &error);
  ASSERT_TRUE(replay) << error;
  EXPECT_DOUBLE_EQ(0.7, replay->length());

  RawHost host(replay->line().linkPath());
  ASSERT_TRUE(host.ok());
  // The clock stands until the host's first command: nothing comes before.
  EXPECT_EQ("", host.until("EMSD0", 1200ms));
  host.send("NOPE\rNOPE\rUSTG\r");
  bool hungUp = false;
  const std::string got = host.until("EMSD0\r", 5s, &hungUp);
  EXPECT_EQ("USTG:101\rEMSD0\r", got);
  // B22 was asked but never answered; the unplug hangs the host's line up.
  host.send("B22\r");
  host.until("never", 5s, &hungUp);
  EXPECT_TRUE(hungUp);
  for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(replay->finished());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ((std::vector<std::string>{"NOPE", "B22"}), unanswered);  // each once
}

TEST(Replay, RefusesATraceItCannotRead) {
  TempDir tmp("hbxtq-replay");
  const std::string path = tmp.path() + "/bad.trace";
  std::ofstream(path) << "  0.5 > ATF0\\r\n  1.0 = B22\\r\n";
  Replay::Options options;
  options.traceFile = path;
  options.dir = tmp.path() + "/module";
  std::string error;
  EXPECT_FALSE(Replay::start(options, &error));
  EXPECT_EQ(path + " line 2: expected '>', '<' or '*' after the time, not '= '", error);
  EXPECT_NE(0, access((tmp.path() + "/module").c_str(), F_OK));  // nothing made
}

}  // namespace
}  // namespace hbxtq_test
