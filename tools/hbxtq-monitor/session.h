// One run of the monitor against one port: its life with the port is the
// host kit's lifecycle (HBXTQ/kit/connection.h), which says when to open,
// drop and open again; the session does it, turning
// what the library hands over into events for the sinks, telling when the
// module stops answering and when it is back, and the one-shot
// commands. Everything here runs on the monitor's main thread, which sleeps
// until there is work: an event of the library's, the port's name changing,
// the stop descriptor, or the next time something falls due (a silence
// limit, a reconnect attempt, the INFO table, a count of library lines, the
// caller's own pace, the runtime's pace on battery). Nothing runs on a tick
// but the looks at the record until the first round is complete.
#ifndef HBXTQ_MONITOR_SESSION_H
#define HBXTQ_MONITOR_SESSION_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HBXTQ.h"
#include "HBXTQ/kit/connection.h"
#include "HBXTQ/kit/power.h"
#include "host-support/name_changes.h"
#include "library_events.h"
#include "library_lines.h"
#include "liveness.h"
#include "options.h"
#include "sink.h"
#include "status.h"

namespace hbxtq_monitor {

class Session {
 public:
  // `port`: the name to open (the built-in simulator's, or the operator's).
  // `note`: added to the text of the first connection event. `simulated`:
  // the port is the built-in simulator's, and every event says so.
  // `stopFd`: readable when the caller may want to stop (a signal, the
  // built-in simulator's end); -1: none.
  Session(const Options& options, std::string port, std::string note, bool simulated,
          std::vector<Sink*> sinks, int stopFd = -1);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the one-shot commands; returns the exit code.
  int oneShot();

  struct Watching {
    Clock::time_point end = Clock::time_point::max();  // --seconds
    // Asked at every wake-up: true ends the watch (exit 0).
    std::function<bool()> stop;
    // The caller's own work (the Prometheus file's pace), done at every
    // wake-up; returns when it next falls due.
    std::function<Clock::time_point(Clock::time_point now)> pace;
  };
  // Watches until `watching` says so, or the first loss with --exit-on-loss;
  // returns the exit code.
  int watch(const Watching& watching);

 private:
  // Opens the port (a new device object) and tells the lifecycle.
  kit::Connection::Step openPort();
  // Does what the lifecycle asks (opens, drops), and says what changed.
  void follow(const kit::Connection::Step& step);
  void act();
  void close();
  void emit(Event event);
  void error(const std::string& text, int exitCode);
  void handle(const LibraryEvent& event, bool show);
  void drain(bool show);
  // Sleeps until `until` or something to do, whichever comes first.
  void sleepUntil(Clock::time_point until);
  // When the session next has something to do with nothing else happening.
  Clock::time_point due() const;
  void tick();
  // Takes the version if the library has it, and what the port's name and
  // the library say of the port; why it was lost, "" while it is there.
  std::string lookAtPort();
  // The module went away: said once an outage (`announce`). `exitCode`:
  // what the loss ends the monitor with under --exit-on-loss.
  void lost(const std::string& reason, int exitCode, bool announce = true);
  void back(Clock::duration away);
  // Prints the state: the record's while the connection lasts, the last
  // answered document's once it is lost; `stale`: the module is lost or
  // silent, and the print says so. Returns what it printed.
  Status showInfo(bool stale);
  void showStatus(Event e);
  // Until the first round is complete, looks at the record; shows the whole
  // state once it is.
  void lookAtRound(Clock::time_point now);
  bool lookingAtRound(Clock::time_point now) const;
  // On battery: a status that says the time left, whether or not a value
  // changed.
  void sayRuntime(Clock::time_point now);
  bool runtimeDue() const;
  void libraryLine(const LibraryEvent& le);
  // Counts of library lines not said, and events the queue dropped.
  void sayCounts(bool all);
  // What this connection has heard; once it is lost (a one-shot keeps its
  // device to the end), what it had heard then.
  const kit::ModuleAnswers& answers() const {
    return link_.connected() ? link_.answers() : link_.answersWhenLost();
  }
  // The runtime now, for the event about to be emitted.
  Runtime runtime(Clock::time_point now) const;

  const Options options_;
  const std::string port_;
  const std::string note_;
  const bool simulated_;
  const std::vector<Sink*> sinks_;
  const int stopFd_;
  LibraryEvents library_;
  DOdaCommon::atHBXTQ* device_ = nullptr;
  std::string opened_;  // the name the library opened
  std::string where_;   // opened_, and the link that led there if one did
  kit::Connection link_{livenessLimits()};
  // When to look at the port's name: its going while the port is open, its
  // coming back while it is away.
  std::unique_ptr<hbxtq_host::NameChanges> going_;
  std::unique_ptr<hbxtq_host::NameReturns> coming_;
  // Fed the values the module reported; kept across reconnects, as the NUT
  // driver keeps it: an outage goes on while the port is away (told of each
  // new connection, so that only this one's values count).
  DOdaCommon::kit::PowerState power_{0};
  std::optional<Shown> lastShown_;  // the last status shown, this connection
  bool roundShown_ = false;         // the state, once the round was complete
  std::optional<Clock::time_point> roundLooksFrom_;
  Clock::time_point runtimeSaid_{};  // the last event that said the runtime
  std::optional<Status> latest_;     // the last document's, shown or not
  // The values of the last document in which the module answered, and when
  // it came: what a stale INFO shows while the module is lost.
  std::optional<Status> heard_;
  std::chrono::system_clock::time_point heardAt_{};
  LibraryLines lines_;
  size_t droppedSaid_ = 0;
  std::optional<int> exit_;  // --exit-on-loss: the loss came, with this code
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_SESSION_H
