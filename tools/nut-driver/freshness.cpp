/*
 * Judges freshness from the observations and times the caller passes in; it reads no clock itself.
 */
#include "freshness.h"

namespace hbxtq_nut {

void Freshness::connected(Clock::time_point now) {
  connected_ = true;
  roundComplete_ = false;
  versionKnown_ = false;
  // Opening counts as hearing, giving the module a full kCycle before silent() can be true.
  lastHeard_ = now;
}

void Freshness::disconnected() {
  connected_ = false;
  roundComplete_ = false;
  versionKnown_ = false;
}

void Freshness::observe(const ModuleValues& values, bool fromEvent, Clock::time_point now) {
  if (!connected_) return;
  if (!values.fwversion.empty() && !versionKnown_) {
    versionKnown_ = true;
    versionAt_ = now;
    lastHeard_ = now;
  }
  // The schedule clears the flag before each USTG query; only a reply sets it.
  const bool answered = versionKnown_ && values.hbx == "1";
  if (!answered) return;
  lastHeard_ = now;
  // Latched until the next connected() or disconnected(): later "0" values don't undo it.
  if (roundComplete_) return;
  const bool everyValue = !values.temperature.empty() && values.inputlostdelay != "0" &&
                          values.cutoffdelay != "0" && values.batteryvoltage != "0";
  // A document 9 s after the version is too early, one at 10 s completes the round.
  const bool cycleDone = fromEvent && now - versionAt_ >= kCycle;
  roundComplete_ = everyValue || cycleDone;
}

void Freshness::heard(Clock::time_point now) {
  if (connected_) lastHeard_ = now;
}

}  // namespace hbxtq_nut
