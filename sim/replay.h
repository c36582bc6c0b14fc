// A recorded module played to any host: the module's side of a trace
// (trace.h; a tap's recording of a real module, or a simulation's), on a
// pseudo-terminal behind the usual link DIR/dev/ttyS0.
//
//   hbxtq_sim::Replay::Options options;
//   options.traceFile = "power-cut.trace";
//   auto replay = hbxtq_sim::Replay::start(options, &error);
//   // a host started in replay->dir() opens replay->portName(), "./dev/ttyS0"
//
// The trace's clock stands at the recorded host's first command until this
// host sends its first, then runs in real time. Each command is answered as
// the module answered it at that moment of the trace, after the recorded
// delay (replay_script.h); the module's own lines go out at their times; an
// asking the module left unanswered stays unanswered, and a command it never
// answered gets no answer at all. An unplug in the trace unplugs the line.
// At the end of the trace the replay is over (onFinished), or, with `loop`,
// begins again at the host's next command.
//
// Every member is thread-safe. Destroying the object removes what it made,
// as a Simulation does.
#ifndef HBXTQ_SIM_REPLAY_H
#define HBXTQ_SIM_REPLAY_H

#include <functional>
#include <memory>
#include <string>

#include "host_line.h"
#include "late_reporter.h"

namespace hbxtq_sim {

class Replay {
 public:
  struct Options {
    std::string traceFile;
    // Where the link dev/ttyS0 goes, as for a Simulation (empty: a new
    // directory under /tmp named after tempPrefix, removed at the end).
    std::string dir;
    std::string tempPrefix = "hbxtq-sim";
    // Every pseudo-terminal slave made is given to this user (empty: none).
    std::string slaveOwner;
    // Start again at the end of the trace instead of ending.
    bool loop = false;
    // Called once on the replay's thread when the trace has ended (never
    // with `loop`); it must not call back into the replay. Null: none.
    std::function<void()> onFinished;
    // Called once for each command the trace never answers, on the
    // replay's thread, when the host first sends it. Null: none.
    std::function<void(const std::string& command)> onUnanswered;
  };

  // Reads the trace and starts. Null and *error (one line) when the trace
  // cannot be read (its file, or its line number and what was expected) or
  // the pseudo-terminal, link or thread cannot be made.
  static std::unique_ptr<Replay> start(Options options, std::string* error);

  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Where the host finds the module: portName() from dir().
  const HostLine& line() const;
  // Seconds the trace plays, from its host's first command to its end.
  double length() const;

  bool finished() const;
  // Called with one line for each thing the replay does ("  13.500 unplugged,
  // as in the trace"), the trace's clock first; see LateReporter.
  void setReporter(LateReporter::Reporter reporter);

  size_t commandsReceived() const;
  // Replies and unasked lines written to the host (in the pieces the trace
  // recorded).
  size_t piecesSent() const;

 private:
  struct Impl;
  explicit Replay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_REPLAY_H
