// The trace read back: what the writer wrote comes back byte for byte, old
// traces without the version line still read, and a bad line is named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "trace.h"
#include "trace_reader.h"

namespace hbxtq_test {
namespace {

using hbxtq_sim::parseTrace;
using hbxtq_sim::readTraceFile;
using hbxtq_sim::Trace;
using hbxtq_sim::TraceLine;
using hbxtq_sim::TraceStart;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TraceReader, ReadsBackEveryByteTheWriterWrote) {
  TempDir tmp("hbxtq-trace-reader");
  const std::string path = tmp.path() + "/all.trace";
  std::string every;
  for (int c = 1; c < 256; ++c) {
    if (c != '\r' && c != '\n') every.push_back(static_cast<char>(c));
  }
  {
    std::string error;
    auto trace = Trace::open(path, &error);
    ASSERT_TRUE(trace) << error;
    trace->bytes('>', "USTG\r", false);
    trace->bytes('<', every + "\r\n", false);
    trace->bytes('<',
                 std::string("B22:\0"
                             "0050",
                             9),
                 true);  // no line end: one line all the same
    trace->note("   5.000 DC input lost");
  }
  EXPECT_EQ(0u, readAll(path).find(std::string(hbxtq_sim::kTraceHeader) + "\n"));
  std::vector<TraceLine> lines;
  std::string error;
  ASSERT_TRUE(readTraceFile(path, &lines, &error)) << error;
  ASSERT_EQ(4u, lines.size()) << readAll(path);
  EXPECT_EQ('>', lines[0].direction);
  EXPECT_EQ("USTG\r", lines[0].bytes);
  EXPECT_EQ(every + "\r\n", lines[1].bytes);
  EXPECT_EQ(std::string("B22:\0"
                        "0050",
                        9),
            lines[2].bytes);
  EXPECT_EQ('*', lines[3].direction);
  EXPECT_EQ("   5.000 DC input lost", lines[3].bytes);
  EXPECT_EQ(4, lines[1].line);  // the version and the moment of recording are lines 1 and 2
}

// The bytes of a peer that never ends its line (noise, another baud rate)
// come `size` at a time: every value but CR and LF.
std::string endless(size_t from, size_t size) {
  std::string bytes;
  for (size_t i = from; i < from + size; ++i) {
    const char c = static_cast<char>(i % 256);
    bytes.push_back(c == '\r' || c == '\n' ? '~' : c);
  }
  return bytes;
}

// What the records of `lines` say passed in `direction`, end to end.
std::string passed(const std::vector<TraceLine>& lines, char direction) {
  std::string bytes;
  for (const TraceLine& line : lines) {
    if (line.direction == direction) bytes += line.bytes;
  }
  return bytes;
}

// Both ways without a line end, in writes of odd sizes: the trace holds at
// most kMaxTraceRecord bytes of each and writes the rest as it comes, in
// records of that size with the note that the line goes on; read back, each
// way is its bytes whole, no line end added.
TEST(TraceReader, ALineWithoutAnEndComesBackWholeFromBoundedRecords) {
  using hbxtq_sim::kMaxTraceRecord;
  TempDir tmp("hbxtq-trace-reader");
  const std::string path = tmp.path() + "/endless.trace";
  std::string sent[2];  // '>', '<'
  std::string error;
  auto trace = Trace::open(path, &error);
  ASSERT_TRUE(trace) << error;
  for (size_t round = 0; round < 400; ++round) {
    for (int way = 0; way < 2; ++way) {
      const std::string bytes = endless(sent[way].size(), 1 + (round * 37 + way * 11) % 997);
      trace->bytes(way == 0 ? '>' : '<', bytes, false);
      sent[way] += bytes;
    }
    if (round % 50 != 49) continue;
    std::vector<TraceLine> lines;
    ASSERT_TRUE(readTraceFile(path, &lines, &error)) << error;
    EXPECT_LE(sent[0].size() - passed(lines, '>').size(), kMaxTraceRecord) << "held back";
    EXPECT_LE(sent[1].size() - passed(lines, '<').size(), kMaxTraceRecord) << "held back";
  }
  trace.reset();  // writes what it held
  std::vector<TraceLine> lines;
  ASSERT_TRUE(readTraceFile(path, &lines, &error)) << error;
  EXPECT_EQ(sent[0], passed(lines, '>'));
  EXPECT_EQ(sent[1], passed(lines, '<'));
  // Each record but the last of its way is full and said to go on.
  for (const char direction : {'>', '<'}) {
    std::vector<const TraceLine*> records;
    size_t notes = 0;
    for (const TraceLine& line : lines) {
      if (line.direction == direction) records.push_back(&line);
      if (line.bytes == hbxtq_sim::goesOnNote(direction)) ++notes;
    }
    ASSERT_LT(40u, records.size()) << direction;
    EXPECT_EQ(records.size() - 1, notes) << direction;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      EXPECT_EQ(kMaxTraceRecord, records[i]->bytes.size()) << direction << " record " << i;
      EXPECT_TRUE(records[i]->goesOn) << direction << " record " << i;
    }
    EXPECT_FALSE(records.back()->goesOn) << direction;
  }
}

// A trace of before the version line, comments an operator left, a file
// passed through an editor with CR LF, and a line stamped earlier than the
// one before it (it took longer to end): in time order.
TEST(TraceReader, ReadsOldTracesCommentsAndPutsLinesInTimeOrder) {
  const std::string text =
      "     0.907 > ATF0\\r\n"
      "\n"
      "# the serial number was here\n"
      "     0.908 < ATF0:V1.02\\r\r\n"
      "     1.500 > USTG\\r\n"
      "     1.400 < B22:00\\x35\\x30\\r\n"
      "     2.000 *    5.000 DC input lost: USTG flag '0', EMSD0\n";
  std::vector<TraceLine> lines;
  std::string error;
  ASSERT_TRUE(parseTrace(text, "old.trace", &lines, &error)) << error;
  ASSERT_EQ(5u, lines.size());
  EXPECT_DOUBLE_EQ(0.907, lines[0].at);
  EXPECT_EQ("ATF0:V1.02\r", lines[1].bytes);
  EXPECT_EQ("B22:0050\r", lines[2].bytes);
  EXPECT_EQ(6, lines[2].line);
  EXPECT_EQ("USTG\r", lines[3].bytes);
  EXPECT_EQ("   5.000 DC input lost: USTG flag '0', EMSD0", lines[4].bytes);
}

// The header says when the trace began on the wall clock, to the
// millisecond: Unix seconds for a reader, and local time with its offset,
// the same moment, for a person holding it beside a host's log.
TEST(TraceReader, TheHeaderSaysWhenTheTraceWasRecorded) {
  using std::chrono::system_clock;
  TempDir tmp("hbxtq-trace-reader");
  const std::string path = tmp.path() + "/dated.trace";
  const double before =
      std::chrono::duration<double>(system_clock::now().time_since_epoch()).count();
  {
    std::string error;
    auto trace = Trace::open(path, &error);
    ASSERT_TRUE(trace) << error;
    trace->bytes('>', "USTG\r", false);
  }
  const double after =
      std::chrono::duration<double>(system_clock::now().time_since_epoch()).count();
  std::vector<TraceLine> lines;
  std::string error;
  TraceStart start;
  ASSERT_TRUE(readTraceFile(path, &lines, &error, &start)) << error;
  ASSERT_TRUE(start.known) << readAll(path);
  EXPECT_EQ(1u, lines.size());
  EXPECT_LE(before - 0.001, start.unixSeconds);  // written to the millisecond, cut
  EXPECT_GE(after, start.unixSeconds);
  // "2027-01-05T04:50:16.902+01:00": the same second and millisecond.
  struct tm local = {};
  const char* rest = strptime(start.local.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
  ASSERT_NE(nullptr, rest) << start.local;
  int millis = -1, hours = -1, minutes = -1;
  char sign = 0;
  ASSERT_EQ(4, std::sscanf(rest, ".%3d%c%2d:%2d", &millis, &sign, &hours, &minutes)) << rest;
  ASSERT_TRUE(sign == '+' || sign == '-') << start.local;
  const long offset = (sign == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
  const long long whole = static_cast<long long>(start.unixSeconds);
  EXPECT_EQ(whole, static_cast<long long>(timegm(&local)) - offset) << start.local;
  EXPECT_EQ(std::llround((start.unixSeconds - whole) * 1000), millis) << start.local;
}

// A trace without the line (older, or cut out) reads all the same; so does
// one whose line says something else, or stands after a record: a remark.
TEST(TraceReader, ATraceWithoutItsMomentStillReads) {
  const std::string record = "     0.907 > ATF0\\r\n";
  const struct {
    std::string head;
    bool known;
  } cases[] = {
      {"# hbxtq-sim trace 1\n# recorded 2027-01-05T04:50:16.902+01:00 (unix 1799120416.902)\n",
       true},
      {"# recorded  (unix 1799120416.902)\n", true},  // no local time to be had
      {"", false},
      {"# hbxtq-sim trace 1\n", false},
      {"# recorded yesterday\n", false},
      {"# recorded 2027-01-05T04:50:16.902+01:00 (unix 1e9)\n", false},
      {"# recorded 2027-01-05T04:50:16.902+01:00 (unix 1799120416.902\n", false},
      {record + "# recorded 2027-01-05T04:50:16.902+01:00 (unix 1799120416.902)\n", false},
  };
  for (const auto& c : cases) {
    std::vector<TraceLine> lines;
    std::string error;
    TraceStart start;
    ASSERT_TRUE(parseTrace(c.head + record, "t", &lines, &error, &start)) << c.head << error;
    EXPECT_EQ(c.known, start.known) << c.head;
    if (c.known) {
      EXPECT_DOUBLE_EQ(1799120416.902, start.unixSeconds) << c.head;
    }
    EXPECT_EQ("ATF0\r", lines.back().bytes) << c.head;
  }
}

TEST(TraceReader, NamesTheBadLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  abc > USTG\\r", "t line 2: expected a time in seconds, not 'abc'"},
      {"  -1.0 > USTG\\r", "t line 2: expected a time in seconds, not '-1.0'"},
      {"  1.0 ? USTG\\r", "t line 2: expected '>', '<' or '*' after the time, not '? '"},
      {"  1.0 <USTG", "t line 2: expected '>', '<' or '*' after the time, not '<U'"},
      {"  1.0", "t line 2: expected '>', '<' or '*' after the time, not ''"},
      {"  1.0 <", "t line 2: expected the bytes after '<', not '<'"},
      {"  1.0 > USTG\\q",
       "t line 2: expected bytes with the escapes \\r \\n \\t \\\\ \\xNN, not 'USTG\\q'"},
      {"  1.0 < B22:\\x5",
       "t line 2: expected bytes with the escapes \\r \\n \\t \\\\ \\xNN, not 'B22:\\x5'"},
  };
  for (const auto& c : cases) {
    std::vector<TraceLine> lines;
    std::string error;
    EXPECT_FALSE(parseTrace("  0.5 > ATF0\\r\n" + c.first + "\n", "t", &lines, &error)) << c.first;
    EXPECT_EQ(c.second, error) << c.first;
  }
}

TEST(TraceReader, RefusesAVersionItDoesNotKnow) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"# hbxtq-sim trace 2\n  1.0 > USTG\\r\n",
       "t is a trace of version 2; this hbxtq-sim reads version 1"},
      {"# hbxtq-sim trace two\n",
       "t line 1: expected the trace's version (# hbxtq-sim trace 1), not '# hbxtq-sim trace two'"},
  };
  for (const auto& c : cases) {
    std::vector<TraceLine> lines;
    std::string error;
    EXPECT_FALSE(parseTrace(c.first, "t", &lines, &error));
    EXPECT_EQ(c.second, error);
  }
  // Only the first line says the version: later, the words are a remark.
  std::vector<TraceLine> lines;
  std::string error;
  EXPECT_TRUE(parseTrace("  1.0 > USTG\\r\n# hbxtq-sim trace 9\n", "t", &lines, &error)) << error;
}

TEST(TraceReader, ReadsRegularFilesOnly) {
  TempDir tmp("hbxtq-trace-reader");
  const std::string fifo = tmp.path() + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {fifo, "cannot read the trace " + fifo + ": it is a FIFO, not a regular file"},
      {tmp.path(),
       "cannot read the trace " + tmp.path() + ": it is a directory, not a regular file"},
      {tmp.path() + "/none",
       "cannot read the trace " + tmp.path() + "/none: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<TraceLine> lines;
    std::string error;
    EXPECT_FALSE(readTraceFile(c.first, &lines, &error));
    EXPECT_EQ(c.second, error);
  }
}

}  // namespace
}  // namespace hbxtq_test
