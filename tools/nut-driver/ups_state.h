// From the library's events to NUT's words: the module's values and its
// emergencies become ups.status, ups.alarm and the battery, temperature
// and delay variables.
//
//   EMSD0 -> "DC-IN is Losted"   ups.status "OB ALARM" at once, ups.alarm "DC-IN is Losted"
//   USTG:101 (DC input gone)     ups.status "OB"
//   B22:0012 (18 %, lowbatt 20)  ups.status "OB LB"
//
// Alarms last as long as their condition: the DC-in loss while the module
// is on battery, the cut-off trigger until DC input comes back, the others
// until the module has not repeated them for a polling cycle.
#ifndef HBXTQ_NUT_UPS_STATE_H
#define HBXTQ_NUT_UPS_STATE_H

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host-support/polling.h"
#include "module_values.h"
#include "nut_names.h"

namespace hbxtq_nut {

class UpsState {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an alarm without an end of its own lasts after its last
  // report, and how long a DC-in loss waits for the DC-input flag to agree.
  static constexpr std::chrono::seconds kQuietCycle = hbxtq_host::kPollingCycle;

  explicit UpsState(int lowBatt) : lowBatt_(lowBatt) {}

  // Values the module has answered (after a full round of queries).
  void onValues(const ModuleValues& values, Clock::time_point now);
  // The text of a CB_EMERGENCY event.
  void onEmergency(const std::string& text, Clock::time_point now);
  // A setting the module accepted: its value holds until the module reports.
  void onSetting(Setting setting, const std::string& value);
  // Lets alarms without an end of their own run out.
  void tick(Clock::time_point now);

  // Name and value of every variable the state sets now; a value of "" means
  // the variable is to be removed (ups.alarm without an alarm).
  std::vector<std::pair<std::string, std::string>> variables() const;

  bool onBattery() const;
  bool lowBattery() const;

 private:
  void powerBack();

  const int lowBatt_;
  bool haveValues_ = false;
  ModuleValues values_;
  Clock::time_point now_{};
  // A DC-in loss the module announced, until its DC-input flag agrees.
  bool lossAnnounced_ = false;
  Clock::time_point lossAt_{};
  // From the cut-off trigger until DC input comes back.
  bool cutOff_ = false;
  // Alarm text and when the module last sent it.
  std::map<std::string, Clock::time_point> alarms_;
};

// Millivolts as volts, exact, at least two decimals: 12600 -> "12.60",
// 12345 -> "12.345". "" for a text that is no whole number.
std::string millivoltsToVolts(const std::string& millivolts);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_UPS_STATE_H
