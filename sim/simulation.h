// A whole simulated module for a host to talk to: the pseudo-terminal and
// its link DIR/dev/ttyS0, the module on its master, the physical model
// behind the module's answers, a scenario played on the model's clock, and
// optionally a trace of the line.
//
//   hbxtq_sim::Simulation::Options options;
//   options.scenario = "power-cut";   // or a path to a .scn file
//   options.speed = 20;               // the model's clock runs 20 times faster
//   std::string error;
//   auto sim = hbxtq_sim::Simulation::start(options, &error);
//   if (!sim) ... error says why (a bad scenario line names its line number)
//   // a host started in sim->dir() opens sim->portName(), "./dev/ttyS0"
//   sim->waitUntil([](const auto& s) { return s.finished; }, std::chrono::seconds(30));
//
// Every member is thread-safe. Destroying the object stops the module and
// removes what it made: the link if it still points at its own
// pseudo-terminal, and the directories it created (a DIR given to it stays).
#ifndef HBXTQ_SIM_SIMULATION_H
#define HBXTQ_SIM_SIMULATION_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module_sim.h"

namespace hbxtq_sim {

class Simulation {
 public:
  // The fastest the model's clock may run against real time.
  static constexpr double kMaxSpeed = 10000;

  struct Options {
    // Where the link dev/ttyS0 goes; made if missing, and kept. Empty: a
    // new directory under /tmp, named after tempPrefix, removed at the end.
    std::string dir;
    std::string tempPrefix = "hbxtq-sim";
    // A shipped scenario's name ("power-cut"), or the path of a scenario
    // file (anything with a '/' or ending in ".scn"). Empty: "normal".
    std::string scenario;
    // How many times faster than real time the model's clock runs (> 0, at
    // most kMaxSpeed).
    // Only the model's clock: replies, line faults and the host's polling
    // keep real time.
    double speed = 1.0;
    // Every byte both ways goes to this file, one time-stamped line per
    // protocol line. Empty: no trace.
    std::string traceFile;
    // Called once, on the thread that wrote, when a write to the trace
    // fails ("cannot write the trace PATH: No space left on device"); the
    // trace ends there. It must not call back into the simulation. Null:
    // none.
    std::function<void(const std::string&)> onTraceFailure;
    // Every pseudo-terminal slave made (after a plug-back too) is given to
    // this user. Empty: it stays the caller's.
    std::string slaveOwner;
    // The model's clock stands still until the host sends its first
    // command, so a scenario's story starts when somebody listens. (A
    // scenario's own `wait-for-round` waits for a host's whole polling
    // round: the shipped stories start so.)
    bool waitForHost = false;
    // Called once, on the simulation's thread, when the scenario has
    // reached `stop` (status().finished holds by then); it must not call
    // back into the simulation. Null: none.
    std::function<void()> onFinished;
    // The module's start values and line behaviour (version, temperature,
    // capacity, flags, line end, reply delay, faults ...). The model takes
    // over temperature, capacity, voltage and the flags from there.
    ModuleSim::Builder module;
  };

  // What the model is doing, as of its last change: a step, a command of
  // the host's, something the model did by itself. Between those the model
  // is not advanced: nothing there could be seen.
  struct Status {
    double modelSeconds = 0;  // the model's clock, from the start
    bool dcInput = true;      // DC input present
    bool outputOn = true;     // false after a cut-off (the module is silent)
    bool plugged = true;      // false between unplug and plug back
    double capacity = 0;      // percent
    unsigned batteryMillivolts = 0;
    unsigned temperature = 0;     // tenths of a kelvin
    bool waitingForHost = false;  // the clock stands until the host has polled
    bool finished = false;        // the scenario reached `stop`
    std::string lastHappening;    // the last thing that happened, as in the log
  };

  // Sets up everything and starts the clock. Null and *error (one line) when
  // the scenario cannot be read (file, line number, what was expected), the
  // options are bad, or the pseudo-terminal, link or trace cannot be made.
  static std::unique_ptr<Simulation> start(Options options, std::string* error);

  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // The name a host started in dir() opens: "./dev/ttyS0".
  const char* portName() const;
  // Absolute directory that holds dev/ttyS0.
  const std::string& dir() const;
  // Absolute path of the link.
  std::string linkPath() const;
  // The current pseudo-terminal slave (a new one after each plug-back).
  std::string slavePath() const;
  // The scenario being played ("power-cut", or the file's path).
  const std::string& scenarioName() const;

  // True once the scenario reached `stop`.
  bool finished() const;
  Status status() const;
  // Waits until `condition` holds for the status (checked at every change
  // of the model), or `timeout`; returns whether it held.
  bool waitUntil(const std::function<bool(const Status&)>& condition,
                 std::chrono::milliseconds timeout) const;

  // Called with one line for everything that happens ("  5.000 DC input
  // lost"), in order, on the simulation's or the module's thread; the
  // lines from before the first call (the steps at 0 come at once) are
  // handed over here, on the caller's thread. It must not call back into
  // the simulation. Null: none.
  void setReporter(std::function<void(const std::string&)> reporter);

  // The module itself: what it received, direct controls, unasked lines.
  ModuleSim& module();

  // How often the simulation's own thread has woken up so far (a step, a
  // change the model makes by itself, a wait that ended). The module's
  // thread brings the model up to date when the host asks.
  size_t wakeUps() const;

 private:
  struct Impl;
  explicit Simulation(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The scenarios built into the simulator, in the order they are listed.
struct ShippedScenario {
  const char* name;
  const char* summary;  // one line
  const char* text;     // the scenario file itself
};
const std::vector<ShippedScenario>& shippedScenarios();

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_SIMULATION_H
