// The module's emergency texts by code: the library hands the host the text
// only, the operator wants the code as well.
#ifndef HBXTQ_MONITOR_EMERGENCY_CODES_H
#define HBXTQ_MONITOR_EMERGENCY_CODES_H

#include <string>

namespace hbxtq_monitor {

constexpr const char* kEmergencies[] = {
    "DC-IN is Losted",                   // EMSD0
    "Battery Over Temperature",          // EMSD1
    "Battery Gauge is Lost Connection",  // EMSD2
    "EEPROM Access Fail",                // EMSD3
    "DC-IN is Over Voltage",             // EMSD4
    "The DC-Out Cut-Off trigger",        // EMSD5
    "Restores power to HBX-TQ DC-IN",    // EMSD6
};
constexpr int kEmergencyCount = sizeof kEmergencies / sizeof kEmergencies[0];

// 0 to 6, or -1 for a text that is none of them.
inline int emergencyCode(const std::string& text) {
  for (int code = 0; code < kEmergencyCount; ++code)
    if (text == kEmergencies[code]) return code;
  return -1;
}

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_EMERGENCY_CODES_H
