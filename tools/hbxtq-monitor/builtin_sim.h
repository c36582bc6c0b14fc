// The module the monitor watches when no port is given: the simulator
// playing a scenario on a pseudo-terminal, in this process. The monitor
// opens it as "./dev/ttyS0" from the simulator's folder.
#ifndef HBXTQ_MONITOR_BUILTIN_SIM_H
#define HBXTQ_MONITOR_BUILTIN_SIM_H

#include <functional>
#include <memory>
#include <string>

namespace hbxtq_monitor {

class BuiltinSim {
 public:
  static constexpr const char* kDefaultScenario = "power-cut";
  // Null (and *error) when it cannot start or the scenario is unknown.
  // `onFinished` is called once, on the simulator's thread, when the
  // scenario has ended (finished() holds by then).
  static std::unique_ptr<BuiltinSim> start(const std::string& scenario,
                                           std::function<void()> onFinished, std::string* error);
  virtual ~BuiltinSim() = default;
  virtual std::string portName() const = 0;  // relative to dir()
  virtual std::string dir() const = 0;
  virtual std::string describe() const = 0;  // one line for the operator
  // True once the scenario ended.
  virtual bool finished() = 0;
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_BUILTIN_SIM_H
