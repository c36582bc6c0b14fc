/*
 * Keeps one entry per kind of line: arrived() lets the first line of a kind through and counts the
 * rest, due() hands out the counts and restarts them, and nextDue() tells the caller how long it
 * may sleep until then.
 */
#include "library_lines.h"

#include <algorithm>

#include "HBXTQ/messages.h"

namespace hbxtq_monitor {

namespace {

// The library's lines whose tail is the module's text (docs/host-guide.md).
constexpr const char* kVaryingTail[] = {DOdaCommon::kUnknownReplyPrinted,
                                        DOdaCommon::kUnknownEmergencyPrinted};

// Lines of kinds beyond kMaxKinds.
constexpr const char* kOtherKinds = "(other lines of the library's)";

}  // namespace

std::string LibraryLines::kindOf(const std::string& text) {
  for (const std::string prefix : kVaryingTail) {
    if (text.compare(0, prefix.size(), prefix) == 0) return prefix.substr(0, prefix.size() - 1);
  }
  return text;
}

bool LibraryLines::arrived(const std::string& text, long count, Clock::time_point now) {
  std::string kind = kindOf(text);
  // Once 64 kinds are held a new one is counted under kOtherKinds, so the map stops at 65 entries
  // however much the text varies.
  if (kinds_.size() >= kMaxKinds && kinds_.count(kind) == 0) kind = kOtherKinds;
  const auto [seen, first] = kinds_.try_emplace(kind);
  if (first) {
    seen->second.saidAt = now;
    // The line being said is one of `count`: of 3, 2 wait.
    seen->second.more = count - 1;
    return true;
  }
  seen->second.more += count;
  return false;
}

std::vector<LibraryLines::Count> LibraryLines::due(Clock::time_point now, bool all) {
  std::vector<Count> out;
  for (auto& [kind, seen] : kinds_) {
    if (seen.more == 0 || (!all && now - seen.saidAt < kCountEvery)) continue;
    out.push_back(
        {kind, seen.more,
         static_cast<long>(
             std::chrono::duration_cast<std::chrono::seconds>(now - seen.saidAt).count())});
    seen.more = 0;
    seen.saidAt = now;
  }
  return out;
}

Clock::time_point LibraryLines::nextDue() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [kind, seen] : kinds_) {
    // A kind with nothing waiting is skipped, or its past moment would keep waking the caller.
    if (seen.more > 0) next = std::min(next, seen.saidAt + kCountEvery);
  }
  return next;
}

}  // namespace hbxtq_monitor
