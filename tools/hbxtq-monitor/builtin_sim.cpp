#include "builtin_sim.h"

#include "simulation.h"

namespace hbxtq_monitor {

namespace {

class Played : public BuiltinSim {
 public:
  explicit Played(std::unique_ptr<hbxtq_sim::Simulation> sim) : sim_(std::move(sim)) {}
  std::string portName() const override { return sim_->portName(); }
  std::string dir() const override { return sim_->dir(); }
  std::string describe() const override {
    return "built-in simulator, scenario " + sim_->scenarioName() + ", on " + sim_->slavePath();
  }
  bool finished() override { return sim_->finished(); }

 private:
  std::unique_ptr<hbxtq_sim::Simulation> sim_;
};

}  // namespace

std::unique_ptr<BuiltinSim> BuiltinSim::start(const std::string& scenario,
                                              std::function<void()> onFinished,
                                              std::string* error) {
  hbxtq_sim::Simulation::Options options;
  options.scenario = scenario;
  options.onFinished = std::move(onFinished);
  options.tempPrefix = "hbxtq-monitor";
  // The story starts when the library first asks, not while it connects.
  options.waitForHost = true;
  auto sim = hbxtq_sim::Simulation::start(options, error);
  if (!sim) return nullptr;
  return std::make_unique<Played>(std::move(sim));
}

}  // namespace hbxtq_monitor
