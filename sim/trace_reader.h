// A trace read back (trace.h writes it): the host's commands, the module's
// lines and the simulator's notes with their times, for playing a recorded
// module to another host (replay.h).
//
//   # hbxtq-sim trace 1                                 the version, first
//   # recorded 2027-01-05T04:50:16.902+01:00 (unix 1799120416.902)   time 0
//        0.907 > ATF0\r                                 seconds, direction, bytes
//        0.908 < ATF0:V1.02\r
//        1.919 *    5.000 DC input lost: USTG flag '0', EMSD0
//
// Blank lines and lines that begin with '#' are ignored: an operator may cut
// lines out of a trace or leave a remark in it. A trace without the version
// line is of version 1 (it was written before the line existed); one without
// the `recorded` line (older, or cut out) reads the same, its moment unknown.
#ifndef HBXTQ_SIM_TRACE_READER_H
#define HBXTQ_SIM_TRACE_READER_H

#include <cstddef>
#include <string>
#include <vector>

namespace hbxtq_sim {

struct TraceLine {
  double at = 0;       // seconds since the trace began
  char direction = 0;  // '>' host to module, '<' module to host, '*' a note
  std::string bytes;   // the bytes that passed ('>', '<'), or the note's text ('*')
  int line = 0;        // in the file, from 1
  // Cut at the writer's bound (a goesOnNote() follows it): the next record
  // of the same direction goes on with the same line.
  bool goesOn = false;
};

// When a trace was recorded: its `recorded` line (trace.h, recordedLine),
// the first before any record. A line that says it in another form is a
// remark like any other.
struct TraceStart {
  bool known = false;      // the trace has the line
  double unixSeconds = 0;  // the wall-clock moment of the trace's time 0
  std::string local;       // as written, "2027-01-05T04:50:16.902+01:00"
};

// Reads `text`; `source` names it in messages; *start (if given) says when
// it was recorded. False and *error ("SOURCE
// line N: expected ..., not '...'") at the first bad line, or for a version
// this reader does not know. The lines come back in time order: a line is
// stamped with its first byte but written once it ended, so one that took
// long to end may stand after a later one in the file.
bool parseTrace(const std::string& text, const std::string& source, std::vector<TraceLine>* lines,
                std::string* error, TraceStart* start = nullptr);

// The longest trace read: 64 MiB, some days of a module polled by one host.
constexpr size_t kMaxTraceBytes = 64u << 20;

// parseTrace of the file `path`, a regular file of at most kMaxTraceBytes.
// False and *error ("cannot read the trace PATH: ...") for anything else.
bool readTraceFile(const std::string& path, std::vector<TraceLine>* lines, std::string* error,
                   TraceStart* start = nullptr);

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_TRACE_READER_H
