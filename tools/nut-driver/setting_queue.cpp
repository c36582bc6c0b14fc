/*
 * Keeps waiting settings in order of arrival, at most one per variable name.
 */
#include "setting_queue.h"

#include <algorithm>

namespace hbxtq_nut {

std::optional<SettingJob> SettingQueue::push(SettingJob job) {
  for (SettingJob& waiting : jobs_) {
    if (waiting.name != job.name) continue;
    // After the swap job holds the older setting, and the newer one has its turn: with A, B
    // waiting, a second A still runs before B.
    std::swap(waiting, job);
    return job;
  }
  jobs_.push_back(std::move(job));
  return std::nullopt;
}

void SettingQueue::forget(int client) {
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [client](const SettingJob& job) { return job.client == client; }),
              jobs_.end());
}

std::optional<SettingJob> SettingQueue::take() {
  if (jobs_.empty()) return std::nullopt;
  SettingJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

}  // namespace hbxtq_nut
