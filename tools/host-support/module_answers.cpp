/*
 * Turns events and looks into a few flags and time stamps, using times the caller passes in.
 * Documents and records share look(), which drops everything before the connection or the version
 * and sends each accepted answer to heard(). What is known stays known until connected() or
 * disconnected() replaces the whole object.
 */
#include "module_answers.h"

namespace hbxtq_host {

void ModuleAnswers::connected(Clock::time_point now) {
  *this = ModuleAnswers();
  connected_ = true;
  lastHeard_ = now;
}

void ModuleAnswers::disconnected() { *this = ModuleAnswers(); }

void ModuleAnswers::versionSeen(Clock::time_point now) {
  // Only the first version counts: versionAt_ starts the cycle that look() measures, and a later
  // one moves neither it nor lastHeard_.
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
  // This may set versionAt_, so the look that brings the version can itself count as an answer.
  if (!values.fwversion.empty()) versionSeen(now);
  // Before the version only the version is asked for: a flag set then is a
  // setting's doing, not a reply.
  if (!versionAt_) return;
  if (values.hbx == "1" || values.dcin == "1" || values.battery == "1") flagsKnown_ = true;
  if (values.hbx != "1") return;
  heard(now);
  if (roundComplete_) return;
  const bool everyValue = !values.temperature.empty() && values.inputlostdelay != "0" &&
                          values.cutoffdelay != "0" && values.batteryvoltage != "0";
  const bool cycleDone = isDocument && now - *versionAt_ >= kPollingCycle;
  // An unreadable reply at 3 s holds the round back until 13 s, even with every value present.
  const bool everyLineRead = !lastUnreadable_ || now - *lastUnreadable_ >= kPollingCycle;
  roundComplete_ = everyLineRead && (everyValue || cycleDone);
}

void ModuleAnswers::heard(Clock::time_point now) {
  heard_ = true;
  lastHeard_ = now;
}

bool isUnreadableReply(const std::string& printed) {
  static const std::string kUnknownReply = "unknown reply ";
  if (printed.compare(0, kUnknownReply.size(), kUnknownReply) != 0) return false;
  return printed.find_first_not_of("\r\n", kUnknownReply.size()) != std::string::npos;
}

}  // namespace hbxtq_host
