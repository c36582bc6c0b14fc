// The module's emergency messages by code '0' to '6', as the host receives them.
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

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_EMERGENCY_TEXTS_H
