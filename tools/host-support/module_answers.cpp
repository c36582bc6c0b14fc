/*
 * Turns timestamped events into lasting facts about one connection. Documents and records share
 * look(), which takes only the version from them until one is known. A fact once set stays until
 * connected() or disconnected() resets everything; only the two times, last heard and last
 * unreadable, keep moving.
 */
#include "module_answers.h"

#include "HBXTQ/messages.h"
#include "readings.h"

namespace hbxtq_host {

void ModuleAnswers::connected(Clock::time_point now) {
  *this = ModuleAnswers();
  connected_ = true;
  lastHeard_ = now;
}

void ModuleAnswers::disconnected() { *this = ModuleAnswers(); }

void ModuleAnswers::versionSeen(Clock::time_point now) {
  // Only the first version counts: a record that still holds it would otherwise pass for fresh
  // speech and restart the cycle look() measures.
  if (!connected_ || versionAt_) return;
  versionAt_ = now;
  heard(now);
}

void ModuleAnswers::document(const DOdaCommon::hbxtqInfo& values, Clock::time_point now) {
  look(values, true, now);
}

void ModuleAnswers::record(const DOdaCommon::hbxtqInfo& values, Clock::time_point now) {
  look(values, false, now);
}

void ModuleAnswers::emergency(Clock::time_point now) {
  if (connected_) heard(now);
}

void ModuleAnswers::unreadableReply(Clock::time_point now) {
  if (connected_) lastUnreadable_ = now;
}

void ModuleAnswers::look(const DOdaCommon::hbxtqInfo& values, bool isDocument,
                         Clock::time_point now) {
  if (!connected_) return;
  const Readings readings = readingsOf(values);
  if (readings[Value::kFwVersion].known()) versionSeen(now);
  // Before the version only the version is asked for: a flag set then is a
  // setting's doing, not a reply.
  if (!versionAt_) return;
  for (const ValueRow& row : kValues) {
    if (row.kind == Kind::kFlag && readings[row.id].isSet()) flagsKnown_ = true;
  }
  // A clear flag proves no answer, so lastHeard_ stays and the silence keeps growing.
  if (!readings[Value::kHbx].isSet()) return;
  heard(now);
  if (roundComplete_) return;
  bool everyValue = true;
  for (const ValueRow& row : kValues) {
    if (row.leavesStart && isStartValue(row, values.*row.member)) everyValue = false;
  }
  const bool cycleDone = isDocument && now - *versionAt_ >= kPollingCycle;
  // Each unreadable line restarts this wait, holding the round back even when everyValue is true.
  const bool everyLineRead = !lastUnreadable_ || now - *lastUnreadable_ >= kPollingCycle;
  roundComplete_ = everyLineRead && (everyValue || cycleDone);
}

void ModuleAnswers::heard(Clock::time_point now) {
  heard_ = true;
  lastHeard_ = now;
}

bool isUnreadableReply(const std::string& printed) {
  const std::string prefix = DOdaCommon::kUnknownReplyPrinted;
  if (printed.compare(0, prefix.size(), prefix) != 0) return false;
  // After the prefix, "\r\n" alone gives false, "B1\r\n" gives true.
  return printed.find_first_not_of("\r\n", prefix.size()) != std::string::npos;
}

}  // namespace hbxtq_host
