// The module's emergency messages by code from '0' up, as the host receives
// them: the tests' own copy, to check the library's table against.
#ifndef HBXTQ_TESTS_SUPPORT_EMERGENCY_TEXTS_H
#define HBXTQ_TESTS_SUPPORT_EMERGENCY_TEXTS_H

namespace hbxtq_test {

constexpr const char* kEmergencyTexts[] = {
    "DC-IN is Losted",                   // '0'
    "Battery Over Temperature",          // '1'
    "Battery Gauge is Lost Connection",  // '2'
    "EEPROM Access Fail",                // '3'
    "DC-IN is Over Voltage",             // '4'
    "The DC-Out Cut-Off trigger",        // '5'
    "Restores power to HBX-TQ DC-IN",    // '6'
};

// Whether `code`, the character after "EMSD", is one of them.
constexpr bool isEmergencyCode(char code) {
  return code >= '0' &&
         code - '0' < static_cast<int>(sizeof kEmergencyTexts / sizeof *kEmergencyTexts);
}

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_EMERGENCY_TEXTS_H
