#include "repeat_limiter.h"

#include <algorithm>

namespace hbxtq_nut {

bool RepeatLimiter::admit(const std::string& line, int level, Clock::time_point now) {
  const auto found = windows_.find(line);
  // A window that ended with lines held still owes its count: this one joins
  // it, and due() says how many.
  if (found != windows_.end() &&
      (now - found->second.since < kWindow || found->second.repeats > 0)) {
    ++found->second.repeats;
    return false;
  }
  if (found == windows_.end() && windows_.size() >= kMaxLines) {
    // Many different lines: the one seen longest ago starts afresh. Lines
    // it held back are lost from the count, never from the log's first line.
    const auto oldest = std::min_element(
        windows_.begin(), windows_.end(),
        [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
    windows_.erase(oldest);
  }
  windows_[line] = Window{now, level, 0};
  return true;
}

std::vector<RepeatLimiter::Held> RepeatLimiter::due(Clock::time_point now) {
  std::vector<Held> held;
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now - it->second.since < kWindow) {
      ++it;
    } else if (it->second.repeats == 0) {
      it = windows_.erase(it);
    } else {
      held.push_back(Held{it->first, it->second.level, it->second.repeats, now - it->second.since});
      it->second.since = now;
      it->second.repeats = 0;
      ++it;
    }
  }
  return held;
}

std::vector<RepeatLimiter::Held> RepeatLimiter::drain(Clock::time_point now) {
  std::vector<Held> held;
  for (const auto& entry : windows_) {
    if (entry.second.repeats > 0) {
      held.push_back(
          Held{entry.first, entry.second.level, entry.second.repeats, now - entry.second.since});
    }
  }
  windows_.clear();
  return held;
}

std::string RepeatLimiter::summary(const Held& held) {
  const long seconds = std::chrono::duration_cast<std::chrono::seconds>(held.span).count();
  const std::string span =
      seconds >= 60 ? std::to_string(seconds / 60) + " min" : std::to_string(seconds) + " s";
  return "repeated " + std::to_string(held.repeats) + (held.repeats == 1 ? " time" : " times") +
         " in " + span + ": " + held.line;
}

}  // namespace hbxtq_nut
