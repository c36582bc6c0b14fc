/*
 * Folds log lines that repeat or flood into counts, in two ways. RepeatLimiter follows bursts by
 * the line's exact text; LineBudget limits how many lines go out in a window whatever they say,
 * and KindLineBound keeps one such budget per kind. In each, admit() tells whether a line goes out
 * now and counts it when not. nextDue() gives the time at which due() has a count to hand over,
 * and drain() hands over what is left and starts afresh.
 */
#include "repeat_limiter.h"

#include <algorithm>

namespace hbxtq_nut {

Held RepeatLimiter::heldOf(const std::string& line, const Burst& burst) {
  return Held{line, burst.level, burst.held, burst.last - burst.first};
}

bool RepeatLimiter::admit(const std::string& line, int level, Clock::time_point now) {
  const auto found = bursts_.find(line);
  // Strictly less than kGap, the complement of the test in due(): a line exactly 60 s after its
  // last time starts a new burst in both.
  if (found != bursts_.end() && now - found->second.last < kGap) {
    Burst& burst = found->second;
    // Held lines move `last` too, so a line that comes every 30 s stays in one burst and is not
    // granted another kWritten lines.
    burst.last = now;
    if (burst.lines < kWritten) {
      ++burst.lines;
      return true;
    }
    ++burst.held;
    return false;
  }
  if (found != bursts_.end()) {
    // Its burst ended and due() has not told it yet: told now, before this line.
    if (found->second.held > 0) early_.push_back(heldOf(found->first, found->second));
    bursts_.erase(found);
  } else if (bursts_.size() >= kMaxLines) {
    // Making room before the insertion below keeps the map at kMaxLines entries at most. The scan
    // is linear, but runs only when an untracked line meets a full map.
    const auto oldest = std::min_element(
        bursts_.begin(), bursts_.end(),
        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    if (oldest->second.held > 0) early_.push_back(heldOf(oldest->first, oldest->second));
    bursts_.erase(oldest);
  }
  bursts_[line] = Burst{now, now, level, 1, 0};
  return true;
}

std::vector<Held> RepeatLimiter::due(Clock::time_point now) {
  std::vector<Held> told;
  told.swap(early_);
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    Burst& burst = it->second;
    if (now - burst.last >= kGap) {
      if (burst.held > 0) told.push_back(heldOf(it->first, burst));
      it = bursts_.erase(it);
      continue;
    }
    // Only the count and its start are reset, not `lines`: the burst stays past kWritten, so its
    // next lines are held again at once. Told at 12:10:00 and last seen at 12:14:00, it next
    // reports a span of 4 min.
    if (burst.held > 0 && now - burst.first >= kTellEvery) {
      told.push_back(heldOf(it->first, burst));
      burst.first = now;
      burst.held = 0;
    }
    ++it;
  }
  return told;
}

RepeatLimiter::Clock::time_point RepeatLimiter::nextDue() const {
  if (!early_.empty()) return Clock::time_point{};  // now
  Clock::time_point next = Clock::time_point::max();
  for (const auto& entry : bursts_) {
    const Burst& burst = entry.second;
    // A burst with nothing held sets no time; its entry waits for the next due() call, or for
    // admit() to replace it.
    if (burst.held > 0) next = std::min({next, burst.last + kGap, burst.first + kTellEvery});
  }
  return next;
}

std::vector<Held> RepeatLimiter::drain() {
  std::vector<Held> told;
  told.swap(early_);
  for (const auto& entry : bursts_) {
    if (entry.second.held > 0) told.push_back(heldOf(entry.first, entry.second));
  }
  bursts_.clear();
  return told;
}

namespace {

// Whole seconds, cut off rather than rounded: 59.9 s gives "59 s", 570 s "9 min 30 s", 600 s "10
// min".
std::string spanText(LogClock::duration span) {
  const long seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::string minutes = std::to_string(seconds / 60) + " min";
  return seconds % 60 == 0 ? minutes : minutes + " " + std::to_string(seconds % 60) + " s";
}

}  // namespace

std::string RepeatLimiter::summary(const Held& held) {
  return "repeated " + std::to_string(held.repeats) + (held.repeats == 1 ? " time" : " times") +
         " in " + spanText(held.span) + ": " + held.line;
}

bool LineBudget::admit(int level, Clock::time_point now) {
  // A window opens with a line and closes only in due() or drain(); admit() does not compare `now`
  // with since_.
  if (!open_) {
    open_ = true;
    since_ = now;
    lines_ = 0;
    held_ = 0;
  }
  if (lines_ < kLines) {
    ++lines_;
    return true;
  }
  // A lower number is more urgent, as in syslog. The first held line replaces level_, which may
  // still have the value of an earlier window.
  level_ = held_ == 0 ? level : std::min(level_, level);
  ++held_;
  last_ = now;
  return false;
}

Held LineBudget::due(Clock::time_point now) {
  if (!open_ || now - since_ < kWindow) return Held{};
  return drain();
}

LineBudget::Clock::time_point LineBudget::nextDue() const {
  return open_ && held_ > 0 ? since_ + kWindow : Clock::time_point::max();
}

// Closes the window even when nothing was held, so the next line starts with all kLines again.
Held LineBudget::drain() {
  Held held;
  if (open_ && held_ > 0) held = Held{"", level_, held_, last_ - since_};
  open_ = false;
  held_ = 0;
  return held;
}

std::string LineBudget::notWritten() {
  return "not written (at most " + std::to_string(kLines) + " in " +
         spanText(std::chrono::duration_cast<Clock::duration>(kWindow)) + ")";
}

std::string ClientLineBound::summary(const Held& held) {
  return "clients caused " + std::to_string(held.repeats) + " more " +
         (held.repeats == 1 ? "line" : "lines") + " in " + spanText(held.span) + ", " +
         notWritten();
}

namespace {

// Each kind's count that `take` gives, the kind as its line.
template <typename Take>
std::vector<Held> counts(std::map<std::string, LineBudget>& budgets, Take take) {
  std::vector<Held> told;
  for (auto& [kind, budget] : budgets) {
    Held held = take(budget);
    // A budget with nothing to tell returns a Held of 0 repeats.
    if (held.repeats == 0) continue;
    held.line = kind;
    told.push_back(held);
  }
  return told;
}

}  // namespace

bool KindLineBound::admit(const std::string& kind, int level, Clock::time_point now) {
  // The first line of a kind creates its budget, and no budget is ever erased: the set of kinds
  // has to stay small.
  return budgets_[kind].admit(level, now);
}

std::vector<Held> KindLineBound::due(Clock::time_point now) {
  return counts(budgets_, [now](LineBudget& budget) { return budget.due(now); });
}

KindLineBound::Clock::time_point KindLineBound::nextDue() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& entry : budgets_) next = std::min(next, entry.second.nextDue());
  return next;
}

std::vector<Held> KindLineBound::drain() {
  return counts(budgets_, [](LineBudget& budget) { return budget.drain(); });
}

std::string KindLineBound::summary(const Held& held) {
  return held.line + ": " + std::to_string(held.repeats) + " more in " + spanText(held.span) +
         ", " + LineBudget::notWritten();
}

}  // namespace hbxtq_nut
