// Runs the module's settings one after the other on a thread of its own: a
// setting is a waiting exchange of 400 ms or more, and the socket loop must
// go on answering upsd meanwhile. Each result goes to the mailbox as a
// settingDone message.
#ifndef HBXTQ_NUT_SETTING_WORKER_H
#define HBXTQ_NUT_SETTING_WORKER_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "mailbox.h"
#include "module_link.h"
#include "nut_names.h"

namespace hbxtq_nut {

struct SettingJob {
  int client = 0;
  std::string tracking;
  std::string name;  // the NUT variable
  Setting setting = Setting::none;
  int value = 0;
};

// The library's answer as a TRACKING result: "OK" success, "VALUE OUT OF
// RANGE" an invalid argument, anything else ("DEVICE NO RESPONSE") a failure.
inline Outcome outcomeOf(const std::string& answer) {
  if (answer == "OK") return Outcome::success;
  if (answer == "VALUE OUT OF RANGE") return Outcome::invalid;
  return Outcome::failed;
}

class SettingWorker {
 public:
  SettingWorker(ModuleLink* link, Mailbox* mailbox);
  // Finishes the setting under way, drops the rest, joins the thread.
  ~SettingWorker();
  SettingWorker(const SettingWorker&) = delete;
  SettingWorker& operator=(const SettingWorker&) = delete;

  void submit(SettingJob job);

 private:
  void run();

  ModuleLink* const link_;
  Mailbox* const mailbox_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<SettingJob> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SETTING_WORKER_H
