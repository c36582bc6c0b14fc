// The module's driver on the framework's loop (nut-framework/ups_driver.h):
// it takes the library's events and the link's looks at the module from the
// mailbox, turns them into NUT variables and publishes them, and hands the
// clients' settings to the worker. It never waits for the module.
//
// Its life with the port is the host kit's (HBXTQ/kit/connection.h): the
// loop feeds the lifecycle what the link saw and asks the link to open or
// drop as the lifecycle says. Each value is published once this
// connection has read it (HBXTQ/kit/answers.h): ups.status and
// battery.charge about 1.5 s after the port opens, the delays, the
// battery's life and voltage as they come, and the data is fresh from the
// first two on; upsdrvctl start returns then. After a reconnect the same:
// nothing of the last connection is served as the module's.
// Idle, it wakes for the library's documents and its own clocks only: the
// link looks at the record while values are still to come and before a
// silence limit that no document has put off.
#ifndef HBXTQ_NUT_DRIVER_H
#define HBXTQ_NUT_DRIVER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "HBXTQ/kit/connection.h"
#include "hbxtq_driver.h"
#include "mailbox.h"
#include "metrics_file.h"
#include "module_link.h"
#include "nut-framework/options.h"
#include "nut-framework/publisher.h"
#include "nut-framework/ups_driver.h"
#include "setting_worker.h"
#include "ups_state.h"

namespace hbxtq_nut {

class Driver : public UpsDriver {
 public:
  // The driver for `config`, with its first variables published on `ups`
  // (which outlives it); null with *error when its pipes cannot be made.
  static std::unique_ptr<UpsDriver> make(const DriverConfig& config, Publisher& ups,
                                         std::string* error);

  Driver(const DriverConfig& config, Publisher* ups, std::unique_ptr<Mailbox> mailbox);

  // ---- The framework's calls (ups_driver.h) -----------------------------
  void start(std::function<void()> ready) override;
  std::string notReady() const override;
  int wakeFd() const override { return mailbox_->wakeFd(); }
  void update(Clock::time_point now) override;
  Clock::time_point due() const override;
  void set(int client, const ServerMessage& message) override;
  void instantCommand(int client, const ServerMessage& message) override;
  void clientLeft(int client) override { worker_->forget(client); }
  void stop() override;

 private:
  // A whole cycle without an answer is silence, and the values are stale
  // (the lifecycle's limits).
  static constexpr auto kSilentAfter = DOdaCommon::kit::kPollingCycle;
  // How long before the silence limit the driver looks at the record, when
  // no document has shown an answer since (the library's periodic one
  // comes a little more than a cycle apart).
  static constexpr std::chrono::seconds kLookBeforeSilence{2};

  void publishIdentity(const DriverConfig& config);
  void ready();
  void take(const Message& message, Clock::time_point now);
  // Applies the state and whether the values are fresh to the published variables.
  void refresh(Clock::time_point now);
  // Something true to serve: the module's status and capacity (ups.status
  // and battery.charge), read on this connection.
  bool serves() const;
  // Asks the link for what the lifecycle's last step calls for, and says it.
  void follow(const DOdaCommon::kit::Connection::Step& step);
  // A message of the device the driver holds now (not of one dropped).
  bool current(const Message& message) const;
  const DOdaCommon::kit::ModuleAnswers& answers() const { return connection_.answers(); }
  // When the driver next wants a look at the record (the link's snapshot).
  Clock::time_point nextLook() const;
  // Sets `name` to what ups.conf makes of the driver's `own` value ("": none),
  // or removes it when that is nothing.
  void publish(const std::string& name, const std::string& own) { ups_->publish(name, own); }

  Publisher* const ups_;
  const std::string port_;
  // The link and the worker post to the mailbox until they are gone.
  const std::unique_ptr<Mailbox> mailbox_;
  // A kUnreadable waits in the mailbox: the library's lines post one, not
  // one each (its print hook reads it until the link, and the device, are gone).
  std::atomic<bool> unreadableWaiting_{false};
  const std::unique_ptr<ModuleLink> link_;
  const std::unique_ptr<SettingWorker> worker_;
  const OwnKeys own_;
  std::unique_ptr<MetricsFile> metrics_;  // with promfile only
  UpsState state_;
  DOdaCommon::kit::Connection connection_;
  // The link's number of the connection opened last (Message::connection).
  uint32_t linkConnection_ = 0;
  std::string outageWhy_;  // why the port did not open, as last logged
  bool wasFresh_ = false;
  std::function<void()> readyHook_;
  Clock::time_point connectedAt_{};
  Clock::time_point lastLook_{};
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_DRIVER_H
