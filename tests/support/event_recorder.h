// A host callback that records every event, for tests.
#ifndef HBXTQ_TESTS_SUPPORT_EVENT_RECORDER_H
#define HBXTQ_TESTS_SUPPORT_EVENT_RECORDER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "HBXTQ.h"

namespace hbxtq_test {

struct Event {
  int type;
  std::string text;
};

class EventRecorder : public DOdaCommon::IatCallBack {
 public:
  // Runs on the library's receive thread.
  void onEvent(int type, std::string text) override {
    std::function<void(const Event&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({type, text});
      hook = hook_;
    }
    changed_.notify_all();
    if (hook) hook(Event{type, text});
  }

  // Called (outside the recorder's lock) after each event is recorded.
  void setHook(std::function<void(const Event&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  std::vector<std::string> texts(int type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Event& e : events_) {
      if (e.type == type) out.push_back(e.text);
    }
    return out;
  }

  // Waits until `count` events of `type` have arrived, or `timeout`.
  bool waitFor(int type, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const Event& e : events_) n += e.type == type;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::function<void(const Event&)> hook_;
};

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_EVENT_RECORDER_H
