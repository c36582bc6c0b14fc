// A scenario: what happens to the module, step by step on the model's clock.
//
//   # power cut, restored before the cut-off        a comment
//   0     discharge-rate 1                          time in seconds, a step, its values
//   5     cut
//   +20   restore                                   "+N": N seconds after the previous step
//   45    stop
//
// One step per line; blank lines and everything from a '#' that starts a
// word are ignored. The steps are the rows of the table in scenario.cpp;
// docs/simulator.md lists them. Times never go back.
#ifndef HBXTQ_SIM_SCENARIO_H
#define HBXTQ_SIM_SCENARIO_H

#include <string>
#include <vector>

namespace hbxtq_sim {

enum class StepKind {
  kCut,
  kRestore,
  kTemperature,
  kAmbient,
  kHotThreshold,
  kDischargeRate,
  kChargeRate,
  kCapacity,
  kBatteryLife,
  kInputLostDelay,
  kCutOffDelay,
  kOverVoltage,
  kGaugeLost,
  kEepromFault,
  kEmergency,
  kSilent,
  kTalk,
  kUnplug,
  kPlug,
  kSend,
  kLineEnd,
  kWaitForRound,
  kStop,
};

struct Step {
  double at = 0;  // model seconds from the start
  int line = 0;   // in the scenario text, from 1
  StepKind kind = StepKind::kStop;
  double value = 0;  // the step's number, if it has one
  double over = 0;   // seconds a change takes ("temperature 3400 over 20")
  std::string text;  // bytes to send, or the line end itself
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;  // in time order
};

// Reads `text`; `source` names it in messages. False and *error
// ("SOURCE line N: expected ..., not '...'") at the first bad line. Numbers
// are plain decimals ("12", "2.5"): no sign, exponent or hexadecimal.
bool parseScenario(const std::string& text, const std::string& source, Scenario* scenario,
                   std::string* error);

// The longest scenario file read (the shipped ones have a few hundred bytes).
constexpr size_t kMaxScenarioBytes = 1 << 20;

// The text of the scenario file `path`: a regular file of at most
// kMaxScenarioBytes. False and *error ("cannot read the scenario PATH: ...")
// for anything else (a directory, a FIFO, /dev/zero), without waiting.
bool readScenarioFile(const std::string& path, std::string* text, std::string* error);

// A plain decimal: digits with at most one point ("12", "2.5"); false for
// anything else, a sign, an exponent or hexadecimal included.
bool parseDecimal(const std::string& word, double* value);

// The step's word as written in a scenario ("cut", "discharge-rate").
const char* stepName(StepKind kind);

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_SCENARIO_H
