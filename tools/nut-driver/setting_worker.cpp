/*
 * Takes settings from callers under one mutex and carries them out on a thread of its own, one at
 * a time. submit and forget only touch the queue; run takes the oldest job, lets the lock go for
 * the exchange, and posts the outcome to the mailbox.
 */
#include "setting_worker.h"

#include <pthread.h>

#include "nut-framework/log.h"

namespace hbxtq_nut {

// thread_ is declared last in the class, so the mutex, the queue and stop_ exist before run can
// use them.
SettingWorker::SettingWorker(ModuleLink* link, Mailbox* mailbox)
    : link_(link), mailbox_(mailbox), thread_(&SettingWorker::run, this) {}

SettingWorker::~SettingWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<SettingJob> SettingWorker::submit(SettingJob job) {
  std::optional<SettingJob> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = jobs_.push(std::move(job));
  }
  wake_.notify_all();
  return replaced;
}

void SettingWorker::forget(int client) {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.forget(client);
}

void SettingWorker::run() {
  // So that top -H and the benchmarks tell the threads apart; a name is no must.
  (void)pthread_setname_np(pthread_self(), "hbxtq-settings");
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    SettingJob job = std::move(*jobs_.take());
    lock.unlock();

    // This answer stands when withDevice does not run the setter; outcomeOf then makes it a
    // failure.
    std::string answer = DOdaCommon::kSettingNoResponse;
    link_->withDevice([&](DOdaCommon::atHBXTQ& device) {
      answer = (device.*hbxtq_host::setterOf(job.setting)->set)(job.value);
    });
    logMessage(LOG_INFO, "set %s to %d: %s", job.name.c_str(), job.value, answer.c_str());
    Message done;
    done.kind = Message::Kind::kSettingDone;
    done.client = job.client;
    done.tracking = job.tracking;
    done.name = job.name;
    done.value = std::to_string(job.value);
    done.outcome = outcomeOf(answer);
    done.text = answer;
    mailbox_->post(std::move(done));

    lock.lock();
  }
}

}  // namespace hbxtq_nut
