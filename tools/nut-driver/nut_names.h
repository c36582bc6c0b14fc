// Every NUT variable the driver publishes, in one place: its name, its unit
// and whether upsrw may change it; the module's values come with their rows
// in the support layer's value table. The --help text and the manual page
// are printed from this table, so the documentation and the driver cannot
// drift.
#ifndef HBXTQ_NUT_NAMES_H
#define HBXTQ_NUT_NAMES_H

#include <array>
#include <cstddef>
#include <iterator>
#include <string>

#include "HBXTQ/messages.h"
#include "host-support/module_values.h"

namespace hbxtq_nut {

namespace names {
inline constexpr char kDeviceType[] = "device.type";
inline constexpr char kDeviceMfr[] = "device.mfr";
inline constexpr char kDeviceModel[] = "device.model";
inline constexpr char kUpsMfr[] = "ups.mfr";  // what older clients (upsstats.cgi) read
inline constexpr char kUpsModel[] = "ups.model";
inline constexpr char kDriverName[] = "driver.name";
inline constexpr char kDriverVersion[] = "driver.version";
inline constexpr char kDriverVersionInternal[] = "driver.version.internal";
inline constexpr char kDriverParameter[] = "driver.parameter.";  // + option name
inline constexpr char kStatus[] = "ups.status";
inline constexpr char kAlarm[] = "ups.alarm";
inline constexpr char kChargeLow[] = "battery.charge.low";
inline constexpr char kRuntime[] = "battery.runtime";
inline constexpr char kRuntimeLow[] = "battery.runtime.low";
inline constexpr char kTimerShutdown[] = "ups.timer.shutdown";
// The module's values the driver's own figures are made of (their rows in
// host-support/module_values.h name them).
inline constexpr const char* kCharge = hbxtq_host::rowOf(hbxtq_host::Value::kCapacity).nut.variable;
inline constexpr const char* kCutOffDelay =
    hbxtq_host::rowOf(hbxtq_host::Value::kCutOffDelay).nut.variable;
inline constexpr const char* kInputLostDelay =
    hbxtq_host::rowOf(hbxtq_host::Value::kInputLostDelay).nut.variable;
}  // namespace names

// What the module calls the two delays it lets the host set.
using Setting = hbxtq_host::Setting;

struct VariableRow {
  const char* name;
  const char* meaning;  // with its unit, for --help and the manual page
  Setting setting;      // none: read-only
  int min;              // accepted range of a setting
  int max;
};

// The driver's own variables, in the order a dump sends them.
inline constexpr VariableRow kOwnVariables[] = {
    {names::kDeviceType, "always \"ups\"", Setting::kNone, 0, 0},
    {names::kDeviceMfr, "maker of the module", Setting::kNone, 0, 0},
    {names::kDeviceModel, "\"HBX-TQ\"", Setting::kNone, 0, 0},
    {names::kUpsMfr, "as device.mfr", Setting::kNone, 0, 0},
    {names::kUpsModel, "as device.model", Setting::kNone, 0, 0},
    {names::kDriverName, "\"hbxtq\"", Setting::kNone, 0, 0},
    {names::kDriverVersion, "version of this driver", Setting::kNone, 0, 0},
    {names::kDriverVersionInternal, "version banner of the module library", Setting::kNone, 0, 0},
    {"driver.parameter.*", "each option in force (port, lowbatt, ...)", Setting::kNone, 0, 0},
    {names::kStatus,
     "OL on DC input, OB with DISCHRG on battery, CHRG while the capacity rises; LB at or "
     "below battery.runtime.low or battery.charge.low and from the DC-out cut-off trigger on "
     "(with ignorelb: below the published levels instead); ALARM while ups.alarm is set",
     Setting::kNone, 0, 0},
    // -h adds the texts (alarmMeaning).
    {names::kAlarm, "the module's active alarms, joined by \"; \"", Setting::kNone, 0, 0},
    {names::kChargeLow, "low-battery level, percent (option lowbatt)", Setting::kNone, 0, 0},
    {names::kRuntime,
     "seconds until the output goes off if the DC input stays lost: on line the DC-in lost "
     "delay plus the cut-off delay, on battery counted down from the loss (sooner when the "
     "battery would empty first)",
     Setting::kNone, 0, 0},
    {names::kRuntimeLow, "seconds the host needs to shut down (option runtimelow)", Setting::kNone,
     0, 0},
    {names::kTimerShutdown,
     "seconds until the output goes off once the cut-off trigger came; -1 while none is under way",
     Setting::kNone, 0, 0},
};

// Every published variable: the driver's own, then the module's values that
// have one, in the value table's order and with its setters' ranges.
inline constexpr auto kVariables = [] {
  constexpr std::size_t kOwn = std::size(kOwnVariables);
  constexpr std::size_t kModule = [] {
    std::size_t n = 0;
    for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) n += row.nut.variable ? 1 : 0;
    return n;
  }();
  std::array<VariableRow, kOwn + kModule> all{};
  std::size_t n = 0;
  for (const VariableRow& row : kOwnVariables) all[n++] = row;
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    if (row.nut.variable == nullptr) continue;
    const Setting setting = hbxtq_host::settingOf(row.id);
    const bool settable = setting != Setting::kNone;
    all[n++] = {row.nut.variable, row.nut.meaning, setting,
                settable ? static_cast<int>(row.range.lowest) : 0,
                settable ? static_cast<int>(row.range.highest) : 0};
  }
  return all;
}();

// The row of `name`, or null.
inline const VariableRow* findVariable(const std::string& name) {
  for (const VariableRow& row : kVariables) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// ups.alarm's meaning as -h and the manual page give it: the row's, then the
// texts it may hold, the emergency table's alarms as the module sends them.
inline std::string alarmMeaning() {
  std::string meaning = findVariable(names::kAlarm)->meaning;
  const char* between = ": ";
  for (const DOdaCommon::EmergencyRow& row : DOdaCommon::kEmergencies) {
    if (!row.alarm) continue;
    meaning += between + std::string("\"") + row.text + "\"";
    between = ", ";
  }
  return meaning;
}

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_NAMES_H
