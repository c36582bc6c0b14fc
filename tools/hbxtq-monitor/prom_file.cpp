/*
 * Folds the monitor's events into a running state that Textfile asks render() for, so a write
 * shows the state at that moment, not at the event that called for it.
 */
#include "prom_file.h"

#include <cstdio>

namespace hbxtq_monitor {

// The render function holds `this`, so the object must stay where it was built.
PromFile::PromFile(std::string path)
    : file_(
          std::move(path), [this](double unixSeconds) { return render(unixSeconds); },
          [](const std::string& error) {
            std::fprintf(stderr, "hbxtq-monitor: %s\n", error.c_str());
          }) {}

std::string PromFile::render(double unixSeconds) const {
  hbxtq_metrics::ModuleReading r;
  r.answering = answering_;
  r.values = status_;
  r.emergencies = emergencies_;
  r.simulated = simulated_;
  // 0 means no event yet, and the reading's time stays unset.
  if (lastEvent_ > 0) r.lastEventTime = lastEvent_;
  return hbxtq_metrics::render(r) + hbxtq_metrics::writtenAt(unixSeconds);
}

void PromFile::emit(const Event& e) {
  simulated_ = e.simulated;
  switch (e.kind) {
    case Kind::kStatus:
      status_ = e.status;
      if (e.status[hbxtq_host::Value::kHbx].isSet()) answering_ = true;
      break;
    case Kind::kEmergency:
      // A code outside the table is not counted, but still moves the last event's time.
      if (e.code >= 0 && e.code < static_cast<int>(emergencies_.size())) ++emergencies_[e.code];
      break;
    case Kind::kConnection:
      if (e.state == kBack) answering_ = true;
      // Until the module answers again its last values are no longer current.
      if (e.state == kLost) answering_ = false;
      break;
    default:
      return;
  }
  lastEvent_ = epochSeconds(e.time);
  file_.changed(Clock::now());
}

}  // namespace hbxtq_monitor
