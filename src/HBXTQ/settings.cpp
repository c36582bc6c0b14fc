// The firmware version and the two delay settings of the module.
//
//   > [UVLS012c\r]   DC-in lost delay 300
//   < [OK\r]         accepted when "OK" stands anywhere in the reply
#include <cstdio>
#include <cstring>

#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/limits.h"
#include "HBXTQ/messages.h"
#include "HBXTQ/polling.h"
#include "exchange.h"
#include "text_fields.h"

namespace DOdaCommon {

namespace {

struct Setting {
  SettingRange range;
  const char* format;  // four lower-case hex digits and a CR
  std::atomic<uint16_t> atHBXTQ::*field;
};

constexpr Setting kInputLostDelay{kInputLostDelayRange, "UVLS%04x\r", &atHBXTQ::inputLostDelay};
constexpr Setting kCutOffDelay{kCutOffDelayRange, "UCFS%04x\r", &atHBXTQ::cutOffDelay};

std::string applySetting(atHBXTQ& d, const Setting& s, int value) {
  if (!s.range.contains(value)) return kSettingOutOfRange;
  char command[16];
  std::snprintf(command, sizeof command, s.format, static_cast<unsigned>(value));
  // The stores happen before the port lock is released: a teardown waiting
  // for the lock then never frees the object under this caller.
  const bool accepted = waitingExchange(d, command, [&](const char* reply) {
    if (std::strstr(reply, "OK") == nullptr) return false;
    d.*s.field = static_cast<uint16_t>(value);
    d.pollCount = kEventAtNextPass;
    d.ustgFlags[0] = true;
    return true;
  });
  return accepted ? kSettingAccepted : kSettingNoResponse;
}

}  // namespace

std::string atHBXTQ::getVersion() {
  const std::string version = loadText(*this, fwVersion);
  if (ResponseFunction hook = response) hook(version);
  return version;
}

std::string atHBXTQ::getDevVersion() {
  return waitingExchange(*this, kVersionQuery,
                         [](const char* reply) { return std::string(reply); });
}

std::string atHBXTQ::setDCinLostDelayTime(int value) {
  return applySetting(*this, kInputLostDelay, value);
}

std::string atHBXTQ::setDCoutCutOffDelayTime(int value) {
  return applySetting(*this, kCutOffDelay, value);
}

}  // namespace DOdaCommon
