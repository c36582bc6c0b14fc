// Why a port the library could not open will not open, in the user's terms:
// missing, not permitted (with the device's owner, group and mode and what
// to do about it), in use by another process.
#ifndef HBXTQ_MONITOR_PORT_DIAGNOSIS_H
#define HBXTQ_MONITOR_PORT_DIAGNOSIS_H

#include <string>

namespace hbxtq_monitor {

// Called after the library failed to open `name` (a name it accepts).
std::string diagnoseOpenFailure(const std::string& name);

// "" when `name` exists, else "no such device: ...". A stable link of an
// unplugged adapter is gone with it: that, not its length, is what to say.
std::string missingDevice(const std::string& name);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_PORT_DIAGNOSIS_H
