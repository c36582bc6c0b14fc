// What the texts of the module's record mean as numbers, and which of them
// the module can mean at all. The library writes the five numbers as
// unsigned 16-bit decimals ("%u") and the temperatures as "%.2f" ("" before
// the first reading); a field the module never reported holds 0, and a
// reading of -1 shows as 65535.
#ifndef HBXTQ_HOST_SUPPORT_MODULE_VALUES_H
#define HBXTQ_HOST_SUPPORT_MODULE_VALUES_H

#include <optional>
#include <string>

#include "HBXTQ/IatHBXTQ.h"

namespace hbxtq_host {

enum class Reading { kInputLostDelay, kCutOffDelay, kBatteryLife, kBatteryVoltage, kCapacity };

// The text of `reading` in `values`.
const std::string& textOf(const DOdaCommon::hbxtqInfo& values, Reading reading);

// A whole number as the library writes one (digits only), else nullopt.
std::optional<long> wholeNumber(const std::string& text);
// A decimal number such as "25.05", else nullopt ("" included).
std::optional<double> decimalNumber(const std::string& text);

// Whether the module can mean `value` for `reading`:
//   capacity          0 to 100 (percent)
//   DC-in lost delay  3 to 360 (seconds, the setter's range)
//   cut-off delay     1 to 10 (seconds, the setter's range)
//   battery life, battery voltage (millivolts)   below 65535
bool inRange(Reading reading, long value);

// The reading as a number when it is a whole number in range, else nullopt:
// what a program may publish as the module's.
std::optional<long> readingOf(const DOdaCommon::hbxtqInfo& values, Reading reading);

// The firmware version without the line end the library may keep with it
// ("V1.02\r" -> "V1.02"); other characters are the module's own.
std::string firmwareVersion(const std::string& fwversion);
// The version in the reply to the version query ("ATF0:V1.02\r" -> "V1.02").
std::string versionOfReply(const std::string& reply);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_MODULE_VALUES_H
