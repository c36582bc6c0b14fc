#include "emergencies.h"

namespace hbxtq_host {

namespace {

// < [EMSD0\r] ... [EMSD6\r], by the digit.
constexpr const char* kTexts[kEmergencyCount] = {
    "DC-IN is Losted",                   // EMSD0
    "Battery Over Temperature",          // EMSD1
    "Battery Gauge is Lost Connection",  // EMSD2
    "EEPROM Access Fail",                // EMSD3
    "DC-IN is Over Voltage",             // EMSD4
    "The DC-Out Cut-Off trigger",        // EMSD5
    "Restores power to HBX-TQ DC-IN",    // EMSD6
};

}  // namespace

const char* emergencyText(int code) {
  return code >= 0 && code < kEmergencyCount ? kTexts[code] : nullptr;
}

int emergencyCode(const std::string& text) {
  for (int code = 0; code < kEmergencyCount; ++code) {
    if (text == kTexts[code]) return code;
  }
  return -1;
}

}  // namespace hbxtq_host
