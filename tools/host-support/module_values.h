// The module's values, each one row with every face it has in the programs:
// the module's own facts (key, kind, range and "no reading", the query that
// brings it) are the host kit's row (HBXTQ/kit/values.h), which each row
// here begins with; the faces for a person, NUT and Prometheus are the
// tools' own. The library reports eleven values, in its information
// document and in hbxtqInfo, under the same key and in the same order:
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
#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/kit/values.h"

namespace hbxtq_host {

using DOdaCommon::kit::Kind;
using DOdaCommon::kit::kValueCount;
using DOdaCommon::kit::Value;
using DOdaCommon::kit::ValueRange;

// The values a host may set, by name (kSetters below says how).
enum class Setting { kNone, kInputLostDelay, kCutOffDelay };

// For a person: the unit after a number, or the words for a flag's 1 and 0.
struct PersonFace {
  const char* unit;
  const char* set = nullptr;
  const char* clear = nullptr;
};

// For NUT: the variable (null: none of its own), its meaning with the unit
// (the driver's -h and manual page), the module's units per NUT unit
// (1000: volts from millivolts); upsrw reaches the values kSetters sets.
struct NutFace {
  const char* variable;
  const char* meaning = nullptr;
  long divisor = 1;
};

// For Prometheus: the gauge (null: none), its help and the module's units per
// base unit (100: a ratio from percent).
struct MetricFace {
  const char* name;
  const char* help = nullptr;
  double divisor = 1;
};

using Info = DOdaCommon::hbxtqInfo;

// The kit's row of the value, and its faces.
struct ValueRow : DOdaCommon::kit::ValueRow {
  PersonFace person;
  NutFace nut;
  MetricFace metric;
  // How far a good reading must move from the one last shown or published
  // before it is news (readings.h, ShownReadings); 0: any change is. The
  // monitor's lines and the driver's NUT variables follow it; the metrics,
  // the JSON values of a line printed anyway and the INFO table stay exact.
  double deadband = 0;
  // Hysteresis: what a move back, against the last one that was news, needs
  // beyond the deadband (one step of the reading), so that a value resting
  // on the deadband's edge is news once, not at every flip.
  double hysteresis = 0;
};

// A module's temperature drifts by tenths of a degree, each step a document
// of the library's: half a degree is news to a person and to upsd, a tenth
// is not. A temperature that flips 26.55/27.05 was news once. The module's
// own over-temperature alarm is an emergency, which no deadband touches.
inline constexpr double kTemperatureDeadband = 0.5;
inline constexpr double kTemperatureStep = 0.1;
// The module's battery voltage jitters by its converter's steps of 4 mV on
// an idle battery (two thirds of what an idle driver pushed to upsd). 50 mV
// is a dozen of those steps, and about a twentieth of a 12 V lead battery's
// span from full (12.7 V) to empty (11.9 V): a real move on a discharge,
// which the capacity tells besides. The low-battery rules read the
// capacity and the runtime, never the voltage shown.
inline constexpr double kBatteryVoltageDeadband = 50;
inline constexpr double kBatteryVoltageStep = 4;

constexpr const DOdaCommon::kit::ValueRow& kitRow(Value value) {
  return DOdaCommon::kit::valueRow(value);
}

// In the library's order.
inline constexpr ValueRow kValues[] = {
    {kitRow(Value::kFwVersion),
     {""},
     {"ups.firmware", "firmware version the module reports"},
     {nullptr}},
    {kitRow(Value::kHbx),
     {"", "answering", "not answering"},
     {nullptr},
     {"hbxtq_module_ok", "The module's own state flag (USTG, first digit)"}},
    {kitRow(Value::kDcIn),
     {"", "present", "lost"},
     {nullptr},
     {"hbxtq_dc_input_present", "1 while DC input is present (USTG, second digit)"}},
    {kitRow(Value::kBattery),
     {"", "present", "absent"},
     {nullptr},
     {"hbxtq_battery_present", "1 while the battery is present (USTG, third digit)"}},
    {kitRow(Value::kInputLostDelay),
     {" s"},
     {"experimental.ups.delay.inputlost", "DC-in lost delay, seconds, settable"},
     {"hbxtq_input_lost_delay_seconds", "DC-in lost delay"}},
    {kitRow(Value::kCutOffDelay),
     {" s"},
     {"ups.delay.shutdown", "DC-out cut-off delay, seconds, settable"},
     {"hbxtq_cutoff_delay_seconds", "DC-out cut-off delay"}},
    // The module gives no unit; taken as percent, as the ratio of its metric says.
    {kitRow(Value::kBatteryLife),
     {""},
     {"experimental.battery.life", "battery life, taken as percent (the module gives no unit)"},
     {"hbxtq_battery_life_ratio", "Battery life (B11, percent) as a ratio", 100}},
    {kitRow(Value::kBatteryVoltage),
     {" mV"},
     {"battery.voltage", "battery voltage, volts (the module reports millivolts)", 1000},
     {"hbxtq_battery_voltage_volts", "Battery voltage (B04, millivolts) in volts", 1000},
     kBatteryVoltageDeadband,
     kBatteryVoltageStep},
    {kitRow(Value::kMaxTemperature),
     {" C"},
     {"experimental.ups.temperature.highest",
      "highest temperature seen since the driver connected, degrees Celsius"},
     {"hbxtq_temperature_max_celsius", "Highest module temperature since the connection"},
     kTemperatureDeadband,
     kTemperatureStep},
    {kitRow(Value::kTemperature),
     {" C"},
     {"ups.temperature", "module temperature, degrees Celsius"},
     {"hbxtq_temperature_celsius", "Module temperature"},
     kTemperatureDeadband,
     kTemperatureStep},
    // The driver publishes the capacity the last readings agree on
    // (HBXTQ/kit/runtime.h), not each reading.
    {kitRow(Value::kCapacity),
     {" %"},
     {"battery.charge", "battery capacity, percent"},
     {"hbxtq_capacity_ratio", "Battery capacity (B22, percent) as a ratio", 100}},
};
static_assert(DOdaCommon::kit::oneRowPerValue(kValues),
              "one row for every value, in the order of Value");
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

// Which of the library's setters writes which value: the monitor's
// --input-lost-delay and --cutoff-delay, the driver's upsrw. The range a
// setter takes is its value's row's (the library's own, HBXTQ/limits.h).
using Setter = std::string (DOdaCommon::atHBXTQ::*)(int);
struct SetterRow {
  Setting setting;
  Value value;
  Setter set;
};
inline constexpr SetterRow kSetters[] = {
    {Setting::kInputLostDelay, Value::kInputLostDelay, &DOdaCommon::atHBXTQ::setDCinLostDelayTime},
    {Setting::kCutOffDelay, Value::kCutOffDelay, &DOdaCommon::atHBXTQ::setDCoutCutOffDelayTime},
};

// The row of `setting`; null for kNone.
constexpr const SetterRow* setterOf(Setting setting) {
  for (const SetterRow& row : kSetters) {
    if (row.setting == setting) return &row;
  }
  return nullptr;
}

// The setting that writes `value`; kNone for a value no setter writes.
constexpr Setting settingOf(Value value) {
  for (const SetterRow& row : kSetters) {
    if (row.value == value) return row.setting;
  }
  return Setting::kNone;
}

// What a setter takes, in its whole numbers.
constexpr DOdaCommon::SettingRange settingRange(const SetterRow& setter) {
  const ValueRange& range = rowOf(setter.value).range;
  return {static_cast<int>(range.lowest), static_cast<int>(range.highest)};
}

using DOdaCommon::kit::decimalNumber;
using DOdaCommon::kit::firmwareVersion;
using DOdaCommon::kit::versionOfReply;
using DOdaCommon::kit::wholeNumber;

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_MODULE_VALUES_H
