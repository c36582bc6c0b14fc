// Where the monitor's events go: a view on standard output, the Prometheus
// file, the operator's command. All run on the monitor's main thread.
#ifndef HBXTQ_MONITOR_SINK_H
#define HBXTQ_MONITOR_SINK_H

#include "event.h"

namespace hbxtq_monitor {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void emit(const Event& event) = 0;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_SINK_H
