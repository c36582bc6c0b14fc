// The module's driver on the framework's loop (nut-framework/ups_driver.h):
// it takes the library's events and the link's looks at the module from the
// mailbox, turns them into NUT variables and publishes them, and hands the
// clients' settings to the worker. It never waits for the module.
#ifndef HBXTQ_NUT_DRIVER_H
#define HBXTQ_NUT_DRIVER_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "hbxtq_driver.h"
#include "host-support/module_answers.h"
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
  void start(std::function<void()> tried) override;
  int wakeFd() const override { return mailbox_->wakeFd(); }
  void update(Clock::time_point now) override;
  void set(int client, const ServerMessage& message) override;
  void instantCommand(int client, const ServerMessage& message) override;
  void clientLeft(int client) override { worker_->forget(client); }
  void stop() override;

 private:
  // The link reads the record every second: a whole cycle without an answer
  // is silence, and the values are stale.
  static constexpr auto kSilentAfter = hbxtq_host::kPollingCycle;

  void publishIdentity(const DriverConfig& config);
  void linkKnown();
  void take(const Message& message, Clock::time_point now);
  // Applies the state and whether the values are fresh to the published variables.
  void refresh(Clock::time_point now);
  // Sets `name` to what ups.conf makes of the driver's `own` value ("": none),
  // or removes it when that is nothing.
  void publish(const std::string& name, const std::string& own) { ups_->publish(name, own); }

  Publisher* const ups_;
  // The link and the worker post to the mailbox until they are gone.
  const std::unique_ptr<Mailbox> mailbox_;
  const std::unique_ptr<ModuleLink> link_;
  const std::unique_ptr<SettingWorker> worker_;
  const OwnKeys own_;
  std::unique_ptr<MetricsFile> metrics_;  // with promfile only
  UpsState state_;
  hbxtq_host::ModuleAnswers answers_;
  bool wasFresh_ = false;
  std::function<void()> linkHook_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_DRIVER_H
