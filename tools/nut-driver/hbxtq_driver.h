// What hbxtq tells the framework (nut-framework/ups_driver.h): its name and
// words for -h and -V, its own ups.conf keys, the variables it publishes,
// and how it is made. Its own keys in force, as the driver uses them.
#ifndef HBXTQ_NUT_HBXTQ_DRIVER_H
#define HBXTQ_NUT_HBXTQ_DRIVER_H

#include <string>

#include "nut-framework/options.h"
#include "nut-framework/ups_driver.h"

namespace hbxtq_nut {

const DriverInfo& hbxtqDriver();

struct OwnKeys {
  int lowBatt = 0;  // percent: lowbatt, or override.battery.charge.low
  // Seconds: runtimelow, or override.battery.runtime.low. With the module's
  // default delays (120 s and 5 s) LB comes 35 s after the loss; upsmon's
  // shutdown command follows within 10 s at Debian's settings (POLLFREQALERT
  // 5, FINALDELAY 5), leaving the host 80 s before the output goes off.
  int runtimeLow = 0;
  // promfile: where the module's metrics go for node_exporter ("": nowhere).
  std::string promFile;
};

// The keys of hbxtqDriver() in force in a configuration buildConfig made
// with them (which puts each level in force, given or by its fallback).
OwnKeys ownKeys(const DriverConfig& config);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_HBXTQ_DRIVER_H
