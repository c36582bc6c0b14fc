// A recorded module arranged for playing it to another host: for every
// command the recorded host sent, each time it sent it, what the module
// answered and how long after; the module's own lines (emergencies, anything
// unasked) at their times; when the line was unplugged and plugged back.
//
//   12.010 > USTG\r            asked at 12.010 ...
//   12.011 < USTG:101\r        ... answered 1 ms later: a reply (its tag)
//   13.500 < EMSD0\r           unasked, at 13.500
//   14.020 > UVLS012c\r
//   14.021 < OK\r              no tag: the reply to the setting just sent
//
// A module line is the reply to the latest command still waiting (asked at
// most kReplyWindow before) whose name it begins with, followed by ':'; a
// line without such a tag answers the latest waiting setting, else the
// latest waiting command; an "EMSD" line, and any line nothing waits for, is
// the module's own. A line that continues one without a line end (a line
// written in parts, the LF of a CR LF written apart, the rest of a record
// cut at the trace's bound) goes with it.
//
// A host asking at trace time T gets what the module answered the latest
// recorded asking of that command up to kLead after T (the first asking, if
// T is before it): so a host that polls more often or less often than the
// recorded one still gets the answers of the moment, in the trace's order,
// and an asking the module left unanswered stays unanswered.
#ifndef HBXTQ_SIM_REPLAY_SCRIPT_H
#define HBXTQ_SIM_REPLAY_SCRIPT_H

#include <map>
#include <string>
#include <vector>

#include "trace_reader.h"

namespace hbxtq_sim {

class ReplayScript {
 public:
  // How long after its command a reply may come (the module answers within
  // milliseconds; a host asks each value about once a second).
  static constexpr double kReplyWindow = 2.0;
  // How far ahead of the trace's clock an asking may be taken: the same
  // host asks a few milliseconds earlier or later than it did in the trace.
  static constexpr double kLead = 0.1;

  // Bytes that go out `at` seconds after the command (a reply), or at trace
  // time `at` (the module's own).
  struct Piece {
    double at = 0;
    std::string bytes;
  };
  // When the line was unplugged (false) or plugged back (true).
  struct Plug {
    double at = 0;
    bool plugged = false;
  };

  explicit ReplayScript(const std::vector<TraceLine>& lines);

  // The trace time of the host's first command (0 without any): the replay's
  // clock stands there until its host sends its first command.
  double start() const { return start_; }
  // The trace time of its last line: the end of the replay.
  double end() const { return end_; }
  bool hasCommands() const { return !askings_.empty(); }

  // The reply to `command` (without its CR) asked at trace time `at`: the
  // pieces, none for an asking the module did not answer; null when the
  // module answered `command` nowhere in the trace.
  const std::vector<Piece>* answer(const std::string& command, double at) const;
  const std::vector<Piece>& unasked() const { return unasked_; }
  const std::vector<Plug>& plugs() const { return plugs_; }

 private:
  struct Asking {
    double at = 0;
    std::vector<Piece> reply;
  };
  // Where the module line at `at` goes: a reply (its command and asking), or
  // the module's own (command empty).
  struct Target {
    std::string command;
    size_t asking = 0;
  };
  Target targetOf(const std::string& line, double at,
                  std::vector<std::pair<std::string, size_t>>* waiting) const;

  std::map<std::string, std::vector<Asking>> askings_;  // by command, in time order
  std::map<std::string, bool> answeredAtAll_;
  std::vector<Piece> unasked_;
  std::vector<Plug> plugs_;
  double start_ = 0;
  double end_ = 0;
};

// Whether a note of the trace says the line was unplugged or plugged back
// ("unplugged: ...", "plugged back: ...", after the simulator's clock if it
// has one); false for any other note.
bool plugNote(const std::string& note, bool* plugged);

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_REPLAY_SCRIPT_H
