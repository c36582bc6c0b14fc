// Every NUT variable the driver publishes, in one place: its name, its unit
// and whether upsrw may change it. The --help text and the manual page are
// printed from this table, so the documentation and the driver cannot drift.
#ifndef HBXTQ_NUT_NAMES_H
#define HBXTQ_NUT_NAMES_H

#include <string>

#include "HBXTQ/limits.h"

namespace hbxtq_nut {

namespace names {
inline constexpr char kDeviceType[] = "device.type";
inline constexpr char kDeviceMfr[] = "device.mfr";
inline constexpr char kDeviceModel[] = "device.model";
inline constexpr char kUpsMfr[] = "ups.mfr";  // what older clients (upsstats.cgi) read
inline constexpr char kUpsModel[] = "ups.model";
inline constexpr char kFirmware[] = "ups.firmware";
inline constexpr char kDriverName[] = "driver.name";
inline constexpr char kDriverVersion[] = "driver.version";
inline constexpr char kDriverVersionInternal[] = "driver.version.internal";
inline constexpr char kDriverParameter[] = "driver.parameter.";  // + option name
inline constexpr char kStatus[] = "ups.status";
inline constexpr char kAlarm[] = "ups.alarm";
inline constexpr char kCharge[] = "battery.charge";
inline constexpr char kChargeLow[] = "battery.charge.low";
inline constexpr char kRuntime[] = "battery.runtime";
inline constexpr char kRuntimeLow[] = "battery.runtime.low";
inline constexpr char kBatteryVoltage[] = "battery.voltage";
inline constexpr char kBatteryLife[] = "experimental.battery.life";
inline constexpr char kTemperature[] = "ups.temperature";
inline constexpr char kTemperatureHighest[] = "experimental.ups.temperature.highest";
inline constexpr char kCutOffDelay[] = "ups.delay.shutdown";
inline constexpr char kTimerShutdown[] = "ups.timer.shutdown";
inline constexpr char kInputLostDelay[] = "experimental.ups.delay.inputlost";
}  // namespace names

// What the module calls the two delays it lets the host set.
enum class Setting { kNone, kInputLostDelay, kCutOffDelay };

struct VariableRow {
  const char* name;
  const char* meaning;  // with its unit, for --help and the manual page
  Setting setting;      // none: read-only
  int min;              // accepted range of a setting
  int max;
};

// The published variables, in the order a dump sends them.
inline constexpr VariableRow kVariables[] = {
    {names::kDeviceType, "always \"ups\"", Setting::kNone, 0, 0},
    {names::kDeviceMfr, "maker of the module", Setting::kNone, 0, 0},
    {names::kDeviceModel, "\"HBX-TQ\"", Setting::kNone, 0, 0},
    {names::kUpsMfr, "as device.mfr", Setting::kNone, 0, 0},
    {names::kUpsModel, "as device.model", Setting::kNone, 0, 0},
    {names::kFirmware, "firmware version the module reports", Setting::kNone, 0, 0},
    {names::kDriverName, "\"hbxtq\"", Setting::kNone, 0, 0},
    {names::kDriverVersion, "version of this driver", Setting::kNone, 0, 0},
    {names::kDriverVersionInternal, "version banner of the module library", Setting::kNone, 0, 0},
    {"driver.parameter.*", "each option in force (port, lowbatt, ...)", Setting::kNone, 0, 0},
    {names::kStatus,
     "OL on DC input, OB with DISCHRG on battery, CHRG while the capacity rises; LB at or "
     "below battery.runtime.low or battery.charge.low and from the DC-out cut-off trigger on "
     "(with ignorelb: below the published levels instead); ALARM while ups.alarm is set",
     Setting::kNone, 0, 0},
    {names::kAlarm,
     "the module's active alarms (over temperature, gauge lost, EEPROM, over voltage), joined "
     "by \"; \"",
     Setting::kNone, 0, 0},
    {names::kCharge, "battery capacity, percent", Setting::kNone, 0, 0},
    {names::kChargeLow, "low-battery level, percent (option lowbatt)", Setting::kNone, 0, 0},
    {names::kRuntime,
     "seconds until the output goes off if the DC input stays lost: on line the DC-in lost "
     "delay plus the cut-off delay, on battery counted down from the loss (sooner when the "
     "battery would empty first)",
     Setting::kNone, 0, 0},
    {names::kRuntimeLow, "seconds the host needs to shut down (option runtimelow)", Setting::kNone,
     0, 0},
    {names::kBatteryVoltage, "battery voltage, volts (the module reports millivolts)",
     Setting::kNone, 0, 0},
    {names::kBatteryLife, "battery life, as the module reports it (unit not given by the module)",
     Setting::kNone, 0, 0},
    {names::kTemperature, "module temperature, degrees Celsius", Setting::kNone, 0, 0},
    {names::kTemperatureHighest,
     "highest temperature seen since the driver connected, degrees Celsius", Setting::kNone, 0, 0},
    {names::kCutOffDelay, "DC-out cut-off delay, seconds, settable", Setting::kCutOffDelay,
     DOdaCommon::kCutOffDelayRange.lowest, DOdaCommon::kCutOffDelayRange.highest},
    {names::kTimerShutdown,
     "seconds until the output goes off once the cut-off trigger came; -1 while none is under way",
     Setting::kNone, 0, 0},
    {names::kInputLostDelay, "DC-in lost delay, seconds, settable", Setting::kInputLostDelay,
     DOdaCommon::kInputLostDelayRange.lowest, DOdaCommon::kInputLostDelayRange.highest},
};

// The row of `name`, or null.
inline const VariableRow* findVariable(const std::string& name) {
  for (const VariableRow& row : kVariables) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_NAMES_H
