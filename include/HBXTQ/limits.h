// What the library accepts from a host, for a host to check or to say before
// it asks: the port names the device opens and the ranges of the two delay
// settings. Constants and inline checks only: nothing here is a symbol of
// the shared object.
#ifndef HBXTQ_LIMITS_H
#define HBXTQ_LIMITS_H

#include <cstddef>
#include <string>

namespace DOdaCommon {

// A port name has at most this many characters (a longer one: connect()
// returns -3)...
inline constexpr std::size_t kPortNameMaxLength = 12;
// ...and contains one of these anywhere (none: -2). "./dev/ttyS0", a link
// in the working directory, is accepted as well as "/dev/ttyS0".
inline constexpr const char* kPortNamePrefixes[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyXR",
                                                    "/dev/ttyMSM", "/dev/ttyAP"};

inline bool portNameTooLong(const std::string& name) { return name.size() > kPortNameMaxLength; }

inline bool portNameHasPrefix(const std::string& name) {
  for (const char* prefix : kPortNamePrefixes) {
    if (name.find(prefix) != std::string::npos) return true;
  }
  return false;
}

// The line the library opens the port with: this rate in bit/s, 8 data bits,
// no parity, 1 stop bit, raw, no flow control (Tserial::connect with
// parity_none). A program between the module and a host opens it the same way.
inline constexpr int kLineRate = 115200;

// The values a delay setting accepts, in seconds; any other is answered
// kSettingOutOfRange ("VALUE OUT OF RANGE", HBXTQ/messages.h) with nothing sent
// to the module.
struct SettingRange {
  int lowest;
  int highest;
  constexpr bool contains(long value) const { return value >= lowest && value <= highest; }
};
inline constexpr SettingRange kInputLostDelayRange{3, 360};  // setDCinLostDelayTime
inline constexpr SettingRange kCutOffDelayRange{1, 10};      // setDCoutCutOffDelayTime

}  // namespace DOdaCommon

#endif  // HBXTQ_LIMITS_H
