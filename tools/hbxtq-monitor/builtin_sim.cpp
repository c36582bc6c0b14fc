#include "builtin_sim.h"

#include <chrono>

#include "linked_pty.h"
#include "module_sim.h"

namespace hbxtq_monitor {

namespace {

// A power cut and its recovery: DC input lost at 20 s (after the first
// round of values), back at 40 s.
class PowerCut : public BuiltinSim {
 public:
  std::unique_ptr<hbxtq_sim::LinkedPty> pty;
  std::unique_ptr<hbxtq_sim::ModuleSim> module;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int step = 0;

  std::string portName() const override { return hbxtq_sim::LinkedPty::kPortName; }
  std::string dir() const override { return pty->dir(); }
  std::string describe() const override {
    return "built-in simulator (scenario power-cut) on " + pty->slavePath();
  }
  bool finished() override {
    const auto t = std::chrono::steady_clock::now() - start;
    if (step == 0 && t >= std::chrono::seconds(20)) {
      module->setFlags("101");
      module->sendEmergency('0');
      ++step;
    } else if (step == 1 && t >= std::chrono::seconds(40)) {
      module->setFlags("111");
      module->sendEmergency('6');
      ++step;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<BuiltinSim> BuiltinSim::start(const std::string& scenario, std::string* error) {
  if (scenario != kDefaultScenario) {
    *error = "unknown scenario " + scenario;
    return nullptr;
  }
  auto sim = std::make_unique<PowerCut>();
  sim->pty = hbxtq_sim::LinkedPty::create("", "hbxtq-monitor", error);
  if (!sim->pty) return nullptr;
  sim->module = hbxtq_sim::ModuleSim::Builder().build(sim->pty->masterFd());
  return sim;
}

}  // namespace hbxtq_monitor
