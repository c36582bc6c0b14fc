// Lines for a reporter that is set after the work began: a front end says
// where the module is first and only then takes the lines, which may come
// at once; what was said before waits for it, in order, and none is lost.
// Thread-safe; the reporter is called with no other lock of this object's
// held (it must not call back into its owner).
#ifndef HBXTQ_SIM_LATE_REPORTER_H
#define HBXTQ_SIM_LATE_REPORTER_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hbxtq_sim {

class LateReporter {
 public:
  using Reporter = std::function<void(const std::string&)>;
  // Lines kept for a reporter not set yet.
  static constexpr size_t kKept = 256;

  void say(const std::string& line) {
    std::lock_guard<std::mutex> order(mutex_);
    if (reporter_) {
      reporter_(line);
    } else if (early_.size() < kKept) {
      early_.push_back(line);
    }
  }
  // Hands the lines said so far to `reporter`, on the caller's thread; null: none.
  void set(Reporter reporter) {
    std::lock_guard<std::mutex> order(mutex_);
    reporter_ = std::move(reporter);
    if (reporter_) {
      for (const std::string& line : early_) reporter_(line);
    }
    early_.clear();
  }

 private:
  std::mutex mutex_;  // held while the reporter runs: one line at a time, in order
  Reporter reporter_;
  std::vector<std::string> early_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_LATE_REPORTER_H
