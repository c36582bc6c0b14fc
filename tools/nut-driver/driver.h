// The socket loop: the one thread that owns what the driver publishes. It
// takes the library's events and the link's looks at the module from the
// mailbox, turns them into NUT variables, pushes every change to every
// client and answers the clients' requests. It never waits for the module.
#ifndef HBXTQ_NUT_DRIVER_H
#define HBXTQ_NUT_DRIVER_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "dstate.h"
#include "host-support/module_answers.h"
#include "mailbox.h"
#include "metrics_file.h"
#include "module_link.h"
#include "options.h"
#include "setting_worker.h"
#include "socket_server.h"
#include "ups_state.h"

namespace hbxtq_nut {

class Driver {
 public:
  Driver(const DriverConfig& config, SocketServer* server, Mailbox* mailbox, ModuleLink* link,
         SettingWorker* worker);

  // Serves until a byte arrives on `stopFd` (the signal pipe).
  void run(int stopFd);
  // Runs `hook` once, on the loop, when the first try at the port is done
  // (opened or not), or `limit` after run() began.
  void whenLinkKnown(std::function<void()> hook, std::chrono::seconds limit);

 private:
  using Clock = hbxtq_host::Clock;
  // The link reads the record every second: a whole cycle without an answer
  // is silence, and the values are stale.
  static constexpr auto kSilentAfter = hbxtq_host::kPollingCycle;

  void publishIdentity(const DriverConfig& config);
  void linkKnown();
  void take(const Message& message, Clock::time_point now);
  // Applies the state and whether the values are fresh to the published variables.
  void refresh(Clock::time_point now);
  void apply(const std::vector<std::string>& lines);
  // Sets `name` to what ups.conf makes of the driver's `own` value ("": none),
  // or removes it when that is nothing.
  void publish(const std::string& name, const std::string& own);

  // ---- Requests, one handler per message of socket_protocol.h ----------
  void onLine(int client, const std::string& line);
  void onDumpAll(int client, const ServerMessage& message);
  void onPing(int client, const ServerMessage& message);
  void onSet(int client, const ServerMessage& message);
  void onInstCmd(int client, const ServerMessage& message);
  void answer(int client, const std::string& tracking, Outcome outcome);

  SocketServer* const server_;
  Mailbox* const mailbox_;
  ModuleLink* const link_;
  SettingWorker* const worker_;
  const ConfVariables variables_;
  std::unique_ptr<MetricsFile> metrics_;  // with promfile only
  Dstate dstate_;
  UpsState state_;
  hbxtq_host::ModuleAnswers answers_;
  bool wasFresh_ = false;
  std::string status_;  // ups.status as last published, for the log
  std::function<void()> linkHook_;
  std::chrono::seconds linkHookLimit_{0};
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_DRIVER_H
