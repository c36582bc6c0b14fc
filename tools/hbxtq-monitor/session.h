// One run of the monitor against one port: connecting (and reconnecting),
// turning what the library hands over into events for the sinks, telling
// when the module stops answering and when it is back, and the one-shot
// commands. Everything here runs on the monitor's main thread.
#ifndef HBXTQ_MONITOR_SESSION_H
#define HBXTQ_MONITOR_SESSION_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HBXTQ.h"
#include "HBXTQ/kit/power.h"
#include "host-support/backoff.h"
#include "host-support/module_answers.h"
#include "host-support/port_watch.h"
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
  Session(const Options& options, std::string port, std::string note, bool simulated,
          std::vector<Sink*> sinks);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the one-shot commands; returns the exit code.
  int oneShot();
  // Watches until `done` says so (checked about five times a second).
  int watch(const std::function<bool()>& done);

 private:
  bool open(std::string* why);
  void close();
  void emit(Event event);
  void error(const std::string& text, int exitCode);
  void handle(const LibraryEvent& event, bool show);
  void drain(bool show);
  void tick(bool show);
  void lost(const std::string& reason);
  // Acts on the liveness' verdict; `unansweredDocument` as Liveness::judge.
  void judge(bool unansweredDocument, Clock::time_point now);
  void back();
  // Prints the record's state; returns it.
  Status showInfo();
  void showStatus(Event e);
  void libraryLine(const LibraryEvent& le);
  // Counts of library lines not said, and events the queue dropped.
  void sayCounts(bool all);
  // The runtime now, for the event about to be emitted.
  Runtime runtime(Clock::time_point now) const;

  const Options options_;
  const std::string port_;
  const std::string note_;
  const bool simulated_;
  const std::vector<Sink*> sinks_;
  LibraryEvents library_;
  DOdaCommon::atHBXTQ* device_ = nullptr;
  std::string opened_;  // the name the library opened
  std::string where_;   // opened_, and the link that led there if one did
  std::unique_ptr<hbxtq_host::PortWatch> portWatch_;
  hbxtq_host::ModuleAnswers answers_;
  DOdaCommon::kit::PowerState power_{0};  // fed the values the module reported
  Liveness liveness_;
  hbxtq_host::Backoff backoff_;
  std::optional<Status> lastShown_;  // the last status shown, this connection
  std::optional<Status> latest_;     // the last document's, shown or not
  LibraryLines lines_;
  size_t droppedSaid_ = 0;
  bool everConnected_ = false;
  bool outage_ = false;
  Clock::time_point outageSince_{};
  Clock::time_point nextAttempt_{};
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_SESSION_H
