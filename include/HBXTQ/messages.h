// What the library says, for a host to recognise it: the module's
// emergencies (the texts of CB_EMERGENCY events) by code, what each one says
// of the DC power, the answers of the two delay setters and the start of the
// lines it prints for what it cannot read. Constants and inline look-ups
// only: nothing here is a symbol of the shared object.
#ifndef HBXTQ_MESSAGES_H
#define HBXTQ_MESSAGES_H

#include <cstddef>
#include <iterator>
#include <string>

namespace DOdaCommon {

// ---- Emergencies -----------------------------------------------------------
// The module sends them unasked, a code after the tag: < [EMSD0\r]. The
// library hands the host only the text.

// What an emergency tells of the DC power. A host that reports the power
// (a NUT driver's OB, LB and OL) follows these; the others are faults.
enum class PowerEffect {
  kNone,
  kInputLost,  // on battery from now on
  kCutOff,     // still on battery after the DC-in lost delay: the output goes off after
               // the cut-off delay
  kInputBack,  // the output is fed from DC input again
};

struct EmergencyRow {
  char code;  // the character after "EMSD"
  const char* text;
  bool alarm;  // a fault of the module, to be raised (NUT's ups.alarm), not the power's story
  PowerEffect effect;
  // 0 for "EMSD0": the row's place in kEmergencies, and a host's counter index.
  constexpr std::size_t index() const { return static_cast<std::size_t>(code - '0'); }
};

inline constexpr std::size_t kEmergencyCount = 7;

// The codes a program sends or waits for by name.
inline constexpr char kEmergencyInputLost = '0';
inline constexpr char kEmergencyOverTemperature = '1';
inline constexpr char kEmergencyGaugeLost = '2';
inline constexpr char kEmergencyEepromFail = '3';
inline constexpr char kEmergencyOverVoltage = '4';
inline constexpr char kEmergencyCutOff = '5';
inline constexpr char kEmergencyInputBack = '6';

// By code, from '0' up without a gap; the texts are the module's own, as the
// host receives them.
inline constexpr EmergencyRow kEmergencies[] = {
    {kEmergencyInputLost, "DC-IN is Losted", false, PowerEffect::kInputLost},
    {kEmergencyOverTemperature, "Battery Over Temperature", true, PowerEffect::kNone},
    {kEmergencyGaugeLost, "Battery Gauge is Lost Connection", true, PowerEffect::kNone},
    {kEmergencyEepromFail, "EEPROM Access Fail", true, PowerEffect::kNone},
    {kEmergencyOverVoltage, "DC-IN is Over Voltage", true, PowerEffect::kNone},
    {kEmergencyCutOff, "The DC-Out Cut-Off trigger", false, PowerEffect::kCutOff},
    {kEmergencyInputBack, "Restores power to HBX-TQ DC-IN", false, PowerEffect::kInputBack},
};
static_assert(std::size(kEmergencies) == kEmergencyCount, "one row for every emergency code");
static_assert(
    [] {
      for (std::size_t i = 0; i < kEmergencyCount; ++i) {
        if (kEmergencies[i].index() != i) return false;
      }
      return true;
    }(),
    "row i has the code '0' + i");

// The row of EMSD`code`; null for a code that is none of them (the library
// then prints "unknow Emerency code: " and the line, and raises no event).
constexpr const EmergencyRow* emergencyByCode(char code) {
  return code >= '0' && static_cast<std::size_t>(code - '0') < kEmergencyCount
             ? &kEmergencies[code - '0']
             : nullptr;
}

// The row whose text a CB_EMERGENCY event carries; null for any other text.
inline const EmergencyRow* emergencyByText(const std::string& text) {
  for (const EmergencyRow& row : kEmergencies) {
    if (text == row.text) return &row;
  }
  return nullptr;
}

// ---- The setters' answers --------------------------------------------------
// setDCinLostDelayTime and setDCoutCutOffDelayTime return one of these.
inline constexpr char kSettingAccepted[] = "OK";
inline constexpr char kSettingOutOfRange[] = "VALUE OUT OF RANGE";  // nothing sent
inline constexpr char kSettingNoResponse[] = "DEVICE NO RESPONSE";  // no "OK" in the reply

// ---- Printed lines ---------------------------------------------------------
// Each is followed by the line as received (its line end included) and "\n".
inline constexpr char kUnknownReplyPrinted[] = "unknown reply ";              // no tag matched
inline constexpr char kUnknownEmergencyPrinted[] = "unknow Emerency code: ";  // EMSD, no row
// "serial device PATH hung up: disconnected\n": the terminal hung up, and the
// receive thread closes the port and ends (getSerialStatus false after it).
inline constexpr char kHungUpPrinted[] = "serial device ";
inline constexpr char kHungUpPrintedEnd[] = " hung up: disconnected\n";

}  // namespace DOdaCommon

#endif  // HBXTQ_MESSAGES_H
