// Runs the module's settings one after the other on a thread of its own: a
// setting is a waiting exchange of 400 ms or more, and the socket loop must
// go on answering upsd meanwhile. Each result goes to the mailbox as a
// settingDone message. What waits is bounded as setting_queue.h says.
#ifndef HBXTQ_NUT_SETTING_WORKER_H
#define HBXTQ_NUT_SETTING_WORKER_H

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "HBXTQ/messages.h"
#include "mailbox.h"
#include "module_link.h"
#include "setting_queue.h"

namespace hbxtq_nut {

// The library's answer as a TRACKING result: accepted a success, out of
// range an invalid argument, anything else (no response) a failure.
inline Outcome outcomeOf(const std::string& answer) {
  if (answer == DOdaCommon::kSettingAccepted) return Outcome::kSuccess;
  if (answer == DOdaCommon::kSettingOutOfRange) return Outcome::kInvalid;
  return Outcome::kFailed;
}

class SettingWorker {
 public:
  SettingWorker(ModuleLink* link, Mailbox* mailbox);
  // Finishes the setting under way, drops the rest, joins the thread.
  ~SettingWorker();
  SettingWorker(const SettingWorker&) = delete;
  SettingWorker& operator=(const SettingWorker&) = delete;

  // Queues `job`; returns the setting of the same variable it replaced, for
  // the caller to answer.
  std::optional<SettingJob> submit(SettingJob job);
  // Drops the waiting settings of a client that left.
  void forget(int client);

 private:
  void run();

  ModuleLink* const link_;
  Mailbox* const mailbox_;
  std::mutex mutex_;
  std::condition_variable wake_;
  SettingQueue jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SETTING_WORKER_H
