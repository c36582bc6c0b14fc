/*
 * Keeps each reading's member and limits in one table. readingOf() chains textOf(), wholeNumber()
 * and inRange() over it and gives no value when the text is not a number or lies outside the
 * limits; the version helpers stand apart and only cut text.
 */
#include "module_values.h"

#include <cstdlib>

#include "HBXTQ/limits.h"

namespace hbxtq_host {

namespace {

using Info = DOdaCommon::hbxtqInfo;

struct ReadingRow {
  Reading reading;
  std::string Info::*member;
  long lowest;
  long highest;
};

// 65535 is a 16-bit -1: no reading of the module.
constexpr long kNoReading = 65535;

// In the order of Reading.
constexpr ReadingRow kReadings[] = {
    {Reading::kInputLostDelay, &Info::inputlostdelay, DOdaCommon::kInputLostDelayRange.lowest,
     DOdaCommon::kInputLostDelayRange.highest},
    {Reading::kCutOffDelay, &Info::cutoffdelay, DOdaCommon::kCutOffDelayRange.lowest,
     DOdaCommon::kCutOffDelayRange.highest},
    {Reading::kBatteryLife, &Info::batterylife, 0, kNoReading - 1},
    {Reading::kBatteryVoltage, &Info::batteryvoltage, 0, kNoReading - 1},
    {Reading::kCapacity, &Info::capacity, 0, 100},
};

// The enum value is the index, so a row out of order would pair a reading with another's member
// and limits.
const ReadingRow& rowOf(Reading reading) { return kReadings[static_cast<int>(reading)]; }

// Strips what ends the reply line the library took the text from.
std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

const std::string& textOf(const Info& values, Reading reading) {
  return values.*rowOf(reading).member;
}

std::optional<long> wholeNumber(const std::string& text) {
  // More than nine digits is no 16-bit value and might not fit a long.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // Base 10 is fixed, so "0300" is 300 and not octal.
  return std::strtol(text.c_str(), nullptr, 10);
}

std::optional<double> decimalNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // For "" nothing is converted and end is at the terminator, so emptiness needs its own test;
  // "25.05x" stops at the x.
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}

bool inRange(Reading reading, long value) {
  const ReadingRow& row = rowOf(reading);
  return value >= row.lowest && value <= row.highest;
}

std::optional<long> readingOf(const Info& values, Reading reading) {
  const std::optional<long> value = wholeNumber(textOf(values, reading));
  // "-1" already fails as a whole number; "65535" parses but exceeds the 65534 limit of battery
  // life and voltage.
  if (!value || !inRange(reading, *value)) return std::nullopt;
  return value;
}

std::string firmwareVersion(const std::string& fwversion) { return withoutLineEnd(fwversion); }

std::string versionOfReply(const std::string& reply) {
  return withoutLineEnd(reply.compare(0, 5, "ATF0:") == 0 ? reply.substr(5) : reply);
}

}  // namespace hbxtq_host
