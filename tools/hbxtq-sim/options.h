// The simulator's command line: one row per option in options.cpp, which
// also prints --help (and through help2man the manual page).
#ifndef HBXTQ_SIM_TOOL_OPTIONS_H
#define HBXTQ_SIM_TOOL_OPTIONS_H

#include <cstdio>
#include <string>

#include "simulation.h"

namespace hbxtq_sim_tool {

struct Settings {
  // The simulation's options; --dir, --trace and --slave-owner serve the
  // tap and the replay too.
  hbxtq_sim::Simulation::Options simulation;
  std::string tapPort;      // --tap: relay between this port and the host
  std::string replayFile;   // --replay: play this trace to the host
  bool loop = false;        // --replay starts again at the trace's end
  long emergencyEvery = 0;  // seconds between two emergencies, 0: none
  long seconds = 0;         // 0: until the scenario stops or a signal
  bool verbose = false;     // echo every command and emergency
};

enum class Parsed {
  kRun,
  kHelp,
  kListScenarios,
  kBadValue,  // *error says why
  kBadUsage,  // *error says why; the usage should follow it
};

// Fills *settings from argv; --help and --list-scenarios end the parsing
// where they stand.
Parsed parseOptions(int argc, const char* const* argv, Settings* settings, std::string* error);

void printUsage(FILE* out);

}  // namespace hbxtq_sim_tool

#endif  // HBXTQ_SIM_TOOL_OPTIONS_H
