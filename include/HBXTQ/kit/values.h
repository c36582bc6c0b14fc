// The module's values as a host meets them: the eleven texts of hbxtqInfo
// (the same keys, in the same order, as the information document), each one
// row with what the module can mean by it and the query that brings it:
//   {"fwversion" : "V1.02\r", "hbx" : "1", ..., "capacity" : "80"}
// A number the module cannot mean (out of range, or 65535: its 16-bit -1, no
// reading) is no value, whatever the record says.
//
// Part of the host kit (HBXTQ/kit.h): constants and inline functions only,
// nothing here is a symbol of the shared object.
#ifndef HBXTQ_KIT_VALUES_H
#define HBXTQ_KIT_VALUES_H

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/limits.h"
#include "HBXTQ/polling.h"

namespace DOdaCommon {
namespace kit {

// By the row's place in kValues.
enum class Value {
  kFwVersion,
  kHbx,
  kDcIn,
  kBattery,
  kInputLostDelay,
  kCutOffDelay,
  kBatteryLife,
  kBatteryVoltage,
  kMaxTemperature,
  kTemperature,
  kCapacity,
};
inline constexpr std::size_t kValueCount = 11;

// How the library writes the value.
enum class Kind {
  kText,     // the module's characters
  kFlag,     // "1" or "0"
  kWhole,    // "%u" of 16 bits
  kDecimal,  // "%.2f"; "" before the first reading
};

struct ValueRange {
  double lowest;
  double highest;
};

struct ValueRow {
  Value id;
  const char* key;  // the document's key; the hbxtqInfo member of the same name
  std::string hbxtqInfo::*member;
  Kind kind;
  ValueRange range;  // what the module can mean
  std::optional<double> noReading;
  // The module never reports the record's start value ("" or "0") for it:
  // once the value has left it, the module has answered its query.
  bool leavesStart;
  // The row of kPollingRound whose reply brings the value; null for the
  // version (asked for until it is known).
  const PolledQuery* query;
};

// 65535: a 16-bit -1, what the module sends for a value it has no reading of.
inline constexpr double kNoReading16 = 65535;
inline constexpr ValueRange kAny16{0, kNoReading16 - 1};
inline constexpr ValueRange kFlagRange{0, 1};
inline constexpr ValueRange kPercent{0, 100};
inline constexpr ValueRange kNoRange{0, 0};
// What the library's temperature decoder lets through.
inline constexpr ValueRange kTemperatureRange{0.05, 99.95};

constexpr ValueRange rangeOf(SettingRange r) { return {double(r.lowest), double(r.highest)}; }

// The query of kPollingRound that sends `command`; null for none.
constexpr const PolledQuery* queryOf(const char* command) {
  for (const PolledQuery& q : kPollingRound) {
    std::size_t i = 0;
    while (q.command[i] != '\0' && q.command[i] == command[i]) ++i;
    if (q.command[i] == command[i]) return &q;
  }
  return nullptr;
}

// In the library's order. The units the protocol leaves open (percent,
// millivolts, seconds) are the ones the host guide takes.
inline constexpr ValueRow kValues[] = {
    // < [ATF0:V1.02\r]
    {Value::kFwVersion, "fwversion", &hbxtqInfo::fwversion, Kind::kText, kNoRange, std::nullopt,
     false, nullptr},
    // < [USTG:111\r]: module, DC input, battery
    {Value::kHbx, "hbx", &hbxtqInfo::hbx, Kind::kFlag, kFlagRange, std::nullopt, false,
     queryOf("USTG\r")},
    {Value::kDcIn, "dcin", &hbxtqInfo::dcin, Kind::kFlag, kFlagRange, std::nullopt, false,
     queryOf("USTG\r")},
    {Value::kBattery, "battery", &hbxtqInfo::battery, Kind::kFlag, kFlagRange, std::nullopt, false,
     queryOf("USTG\r")},
    // < [UVLG:0078\r]
    {Value::kInputLostDelay, "inputlostdelay", &hbxtqInfo::inputlostdelay, Kind::kWhole,
     rangeOf(kInputLostDelayRange), kNoReading16, true, queryOf("UVLG\r")},
    // < [UCFG:0005\r]
    {Value::kCutOffDelay, "cutoffdelay", &hbxtqInfo::cutoffdelay, Kind::kWhole,
     rangeOf(kCutOffDelayRange), kNoReading16, true, queryOf("UCFG\r")},
    // < [B11:0064\r]: no unit given; taken as percent
    {Value::kBatteryLife, "batterylife", &hbxtqInfo::batterylife, Kind::kWhole, kPercent,
     kNoReading16, false, queryOf("B11\r")},
    // < [B04:3138\r]: millivolts
    {Value::kBatteryVoltage, "batteryvoltage", &hbxtqInfo::batteryvoltage, Kind::kWhole, kAny16,
     kNoReading16, true, queryOf("B04\r")},
    // the highest "temperature" since the library's device object was made
    {Value::kMaxTemperature, "maxtemperature", &hbxtqInfo::maxtemperature, Kind::kDecimal,
     kTemperatureRange, std::nullopt, false, queryOf("B03\r")},
    // < [B03:0BB8\r]: tenths of a kelvin, written as degrees Celsius
    {Value::kTemperature, "temperature", &hbxtqInfo::temperature, Kind::kDecimal, kTemperatureRange,
     std::nullopt, true, queryOf("B03\r")},
    // < [B22:0050\r]: percent of full charge
    {Value::kCapacity, "capacity", &hbxtqInfo::capacity, Kind::kWhole, kPercent, kNoReading16,
     false, queryOf("B22\r")},
};
// Whether a table of rows with an `id` (the kit's, or a program's that
// extends its rows) has one row for every value, in the order of Value.
template <typename Row, std::size_t N>
constexpr bool oneRowPerValue(const Row (&rows)[N]) {
  if (N != kValueCount) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].id) != i) return false;
  }
  return true;
}
static_assert(oneRowPerValue(kValues), "one row for every value, in the order of Value");

constexpr const ValueRow& valueRow(Value value) { return kValues[static_cast<std::size_t>(value)]; }

// A whole number as the library writes one (digits only), else nullopt.
inline std::optional<long> wholeNumber(const std::string& text) {
  // More than nine digits is no 16-bit value and might not fit a long.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::strtol(text.c_str(), nullptr, 10);
}

// A decimal number such as "25.05", else nullopt ("" included).
inline std::optional<double> decimalNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}

// The firmware version without the line end the library may keep with it
// ("V1.02\r" -> "V1.02"); other characters are the module's own.
inline std::string firmwareVersion(std::string fwversion) {
  while (!fwversion.empty() && (fwversion.back() == '\r' || fwversion.back() == '\n'))
    fwversion.pop_back();
  return fwversion;
}

// The version in getDevVersion's reply ("ATF0:V1.02\r" -> "V1.02").
inline std::string versionOfReply(const std::string& reply) {
  return firmwareVersion(reply.compare(0, 5, "ATF0:") == 0 ? reply.substr(5) : reply);
}

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_VALUES_H
