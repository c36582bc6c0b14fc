// The module's values, each one row with every face it has in the programs.
// The library reports eleven of them, in its information document and in
// hbxtqInfo, under the same key and in the same order:
//   {"fwversion" : "V1.02\r", "hbx" : "1", ..., "capacity" : "80"}
// Every view and publisher walks this table: the monitor's lines, JSON and
// --prom file, the driver's NUT variables and its promfile. A value the
// module cannot mean (out of range, or 65535: its 16-bit -1, no reading) is
// shown as such to a person and published nowhere.
#ifndef HBXTQ_HOST_SUPPORT_MODULE_VALUES_H
#define HBXTQ_HOST_SUPPORT_MODULE_VALUES_H

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/limits.h"

namespace hbxtq_host {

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

// The library's setter that writes the value, if any (its range is the row's).
enum class Setting { kNone, kInputLostDelay, kCutOffDelay };

struct ValueRange {
  double lowest;
  double highest;
};

// For a person: the unit after a number, or the words for a flag's 1 and 0.
struct PersonFace {
  const char* unit;
  const char* set = nullptr;
  const char* clear = nullptr;
};

// For NUT: the variable (null: none of its own), its meaning with the unit
// (the driver's -h and manual page), the module's units per NUT unit
// (1000: volts from millivolts) and the setter upsrw reaches.
struct NutFace {
  const char* variable;
  const char* meaning = nullptr;
  long divisor = 1;
  Setting setting = Setting::kNone;
};

// For Prometheus: the gauge (null: none), its help and the module's units per
// base unit (100: a ratio from percent).
struct MetricFace {
  const char* name;
  const char* help = nullptr;
  double divisor = 1;
};

using Info = DOdaCommon::hbxtqInfo;

struct ValueRow {
  Value id;
  const char* key;  // the library's: the document's key, the hbxtqInfo member
  std::string Info::*member;
  Kind kind;
  ValueRange range;  // what the module can mean
  std::optional<double> noReading;
  // The module never reports the record's start value ("" or "0") for it:
  // once the value has left it, the module has answered its query.
  bool leavesStart;
  PersonFace person;
  NutFace nut;
  MetricFace metric;
};

// 65535: a 16-bit -1, what the module sends for a value it has no reading of.
inline constexpr double kNoReading16 = 65535;
inline constexpr ValueRange kAny16{0, kNoReading16 - 1};
inline constexpr ValueRange kFlagRange{0, 1};
inline constexpr ValueRange kPercent{0, 100};
inline constexpr ValueRange kNoRange{0, 0};
// What the library's temperature decoder lets through.
inline constexpr ValueRange kTemperatureRange{0.05, 99.95};

constexpr ValueRange rangeOf(DOdaCommon::SettingRange r) {
  return {double(r.lowest), double(r.highest)};
}

// In the library's order. The units the module's protocol leaves open are
// the ones the host guide takes (percent, millivolts, seconds).
inline constexpr ValueRow kValues[] = {
    // < [ATF0:V1.02\r]
    {Value::kFwVersion,
     "fwversion",
     &Info::fwversion,
     Kind::kText,
     kNoRange,
     /*noReading=*/std::nullopt,
     /*leavesStart=*/false,
     {""},
     {"ups.firmware", "firmware version the module reports"},
     {nullptr}},
    // < [USTG:111\r]: module, DC input, battery
    {Value::kHbx,
     "hbx",
     &Info::hbx,
     Kind::kFlag,
     kFlagRange,
     /*noReading=*/std::nullopt,
     /*leavesStart=*/false,
     {"", "answering", "not answering"},
     {nullptr},
     {"hbxtq_module_ok", "The module's own state flag (USTG, first digit)"}},
    {Value::kDcIn,
     "dcin",
     &Info::dcin,
     Kind::kFlag,
     kFlagRange,
     /*noReading=*/std::nullopt,
     /*leavesStart=*/false,
     {"", "present", "lost"},
     {nullptr},
     {"hbxtq_dc_input_present", "1 while DC input is present (USTG, second digit)"}},
    {Value::kBattery,
     "battery",
     &Info::battery,
     Kind::kFlag,
     kFlagRange,
     /*noReading=*/std::nullopt,
     /*leavesStart=*/false,
     {"", "present", "absent"},
     {nullptr},
     {"hbxtq_battery_present", "1 while the battery is present (USTG, third digit)"}},
    // < [UVLG:0078\r]
    {Value::kInputLostDelay,
     "inputlostdelay",
     &Info::inputlostdelay,
     Kind::kWhole,
     rangeOf(DOdaCommon::kInputLostDelayRange),
     /*noReading=*/kNoReading16,
     /*leavesStart=*/true,
     {" s"},
     {"experimental.ups.delay.inputlost", "DC-in lost delay, seconds, settable", 1,
      Setting::kInputLostDelay},
     {"hbxtq_input_lost_delay_seconds", "DC-in lost delay"}},
    // < [UCFG:0005\r]
    {Value::kCutOffDelay,
     "cutoffdelay",
     &Info::cutoffdelay,
     Kind::kWhole,
     rangeOf(DOdaCommon::kCutOffDelayRange),
     /*noReading=*/kNoReading16,
     /*leavesStart=*/true,
     {" s"},
     {"ups.delay.shutdown", "DC-out cut-off delay, seconds, settable", 1, Setting::kCutOffDelay},
     {"hbxtq_cutoff_delay_seconds", "DC-out cut-off delay"}},
    // < [B11:0064\r]: the module gives no unit; taken as percent, as the
    // ratio of its metric says
    {Value::kBatteryLife,
     "batterylife",
     &Info::batterylife,
     Kind::kWhole,
     kPercent,
     /*noReading=*/kNoReading16,
     /*leavesStart=*/false,
     {""},
     {"experimental.battery.life", "battery life, taken as percent (the module gives no unit)"},
     {"hbxtq_battery_life_ratio", "Battery life (B11, percent) as a ratio", 100}},
    // < [B04:3138\r]
    {Value::kBatteryVoltage,
     "batteryvoltage",
     &Info::batteryvoltage,
     Kind::kWhole,
     kAny16,
     /*noReading=*/kNoReading16,
     /*leavesStart=*/true,
     {" mV"},
     {"battery.voltage", "battery voltage, volts (the module reports millivolts)", 1000},
     {"hbxtq_battery_voltage_volts", "Battery voltage (B04, millivolts) in volts", 1000}},
    // the highest "temperature" since the library's device object was made
    {Value::kMaxTemperature,
     "maxtemperature",
     &Info::maxtemperature,
     Kind::kDecimal,
     kTemperatureRange,
     /*noReading=*/std::nullopt,
     /*leavesStart=*/false,
     {" C"},
     {"experimental.ups.temperature.highest",
      "highest temperature seen since the driver connected, degrees Celsius"},
     {"hbxtq_temperature_max_celsius", "Highest module temperature since the connection"}},
    // < [B03:0BB8\r]: tenths of a kelvin, written as degrees Celsius
    {Value::kTemperature,
     "temperature",
     &Info::temperature,
     Kind::kDecimal,
     kTemperatureRange,
     /*noReading=*/std::nullopt,
     /*leavesStart=*/true,
     {" C"},
     {"ups.temperature", "module temperature, degrees Celsius"},
     {"hbxtq_temperature_celsius", "Module temperature"}},
    // < [B22:0050\r]. The driver publishes the capacity the last readings
    // agree on (runtime_model.h), not each reading.
    {Value::kCapacity,
     "capacity",
     &Info::capacity,
     Kind::kWhole,
     kPercent,
     /*noReading=*/kNoReading16,
     /*leavesStart=*/false,
     {" %"},
     {"battery.charge", "battery capacity, percent"},
     {"hbxtq_capacity_ratio", "Battery capacity (B22, percent) as a ratio", 100}},
};
static_assert(std::size(kValues) == kValueCount, "one row for every value");
static_assert(
    [] {
      for (std::size_t i = 0; i < kValueCount; ++i) {
        if (static_cast<std::size_t>(kValues[i].id) != i) return false;
      }
      return true;
    }(),
    "rows in the order of Value");
// Prometheus' ratios are 0 to 1: an alert on a ratio must never see a
// reading the module cannot mean as a value.
constexpr bool isRatio(const MetricFace& metric) {
  const std::string_view name = metric.name == nullptr ? "" : metric.name;
  constexpr std::string_view kSuffix = "_ratio";
  return name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}
static_assert(
    [] {
      for (const ValueRow& row : kValues) {
        if (isRatio(row.metric) && row.range.highest / row.metric.divisor > 1) return false;
      }
      return true;
    }(),
    "no value the module can mean is a ratio above 1");

constexpr const ValueRow& rowOf(Value value) { return kValues[static_cast<std::size_t>(value)]; }

// A whole number as the library writes one (digits only), else nullopt.
std::optional<long> wholeNumber(const std::string& text);
// A decimal number such as "25.05", else nullopt ("" included).
std::optional<double> decimalNumber(const std::string& text);

// The firmware version without the line end the library may keep with it
// ("V1.02\r" -> "V1.02"); other characters are the module's own.
std::string firmwareVersion(const std::string& fwversion);
// The version in the reply to the version query ("ATF0:V1.02\r" -> "V1.02").
std::string versionOfReply(const std::string& reply);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_MODULE_VALUES_H
