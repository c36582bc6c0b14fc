// The settings waiting for the module. Each one is an exchange of 400 ms or
// more, so a queue that keeps whatever arrives lets one client push hours of
// them (20,000 SETs), kept even after it left, ahead of everyone else's.
// Here a variable has at most one setting waiting: a newer one takes its
// place and the older is handed back to be answered, and a client's
// settings go when it leaves.
#ifndef HBXTQ_NUT_SETTING_QUEUE_H
#define HBXTQ_NUT_SETTING_QUEUE_H

#include <deque>
#include <optional>
#include <string>

#include "nut_names.h"

namespace hbxtq_nut {

struct SettingJob {
  int client = 0;
  std::string tracking;
  std::string name;  // the NUT variable
  Setting setting = Setting::kNone;
  int value = 0;
};

class SettingQueue {
 public:
  // One waiting setting per settable variable.
  static constexpr size_t kMaxWaiting = [] {
    size_t settable = 0;
    for (const VariableRow& row : kVariables) settable += row.setting != Setting::kNone ? 1 : 0;
    return settable;
  }();

  // Queues `job`. A setting already waiting for the same variable gives
  // `job` its place and is returned, not done.
  std::optional<SettingJob> push(SettingJob job);
  // Drops the waiting settings of `client`: nobody is left to answer.
  void forget(int client);
  // The oldest waiting setting, if any.
  std::optional<SettingJob> take();
  bool empty() const { return jobs_.empty(); }
  size_t size() const { return jobs_.size(); }

 private:
  std::deque<SettingJob> jobs_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SETTING_QUEUE_H
