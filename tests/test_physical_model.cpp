// When the model may next act by itself: the simulation sleeps until then,
// so a time too late would hold back an emergency, a time too early would
// only cost wake-ups.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "module_sim.h"
#include "physical_model.h"
#include "pty_port.h"

namespace hbxtq_test {
namespace {

using hbxtq_sim::ModuleSim;
using hbxtq_sim::PhysicalModel;

constexpr double kNever = PhysicalModel::kNever;
constexpr double kWatch = 0.25;  // the model's own step while a crossing may come

TEST(PhysicalModel, NextChangeIsWhatTheModelWillDoUnasked) {
  struct Case {
    const char* story;
    std::function<void(PhysicalModel&, ModuleSim&)> play;
    double next;  // kWatch: at most one model step
  };
  const Case cases[] = {
      {"on line power, cool: nothing will happen", [](auto&, auto&) {}, kNever},
      {"just cut: the DC-in lost delay (UVLG 120)", [](auto& m, auto&) { m.cutInput(); }, 120},
      {"cut 100 s ago", [](auto& m, auto&) { m.cutInput(), m.advance(100); }, 20},
      {"a host shortened the delay meanwhile",
       [](auto& m, auto& module) { m.cutInput(), m.advance(4), module.setInputLostDelay(10); }, 6},
      {"cut-off triggered: the cut-off delay (UCFG 5)",
       [](auto& m, auto& module) { module.setInputLostDelay(10), m.cutInput(), m.advance(10); }, 5},
      {"the battery runs empty first",
       [](auto& m, auto&) { m.setCapacity(2), m.setDischargeRate(1), m.cutInput(); }, 2},
      {"output off after the cut-off: silent until the input returns",
       [](auto& m, auto& module) {
         module.setInputLostDelay(10), module.setCutOffDelay(1), m.cutInput(), m.advance(12);
       },
       kNever},
      {"heating towards the threshold", [](auto& m, auto&) { m.setTemperature(3400, 15); }, kWatch},
      {"hot and staying hot", [](auto& m, auto&) { m.setTemperature(3400, 0), m.advance(1); },
       kNever},
      {"just below the threshold: the drift may cross it",
       [](auto& m, auto&) { m.setTemperature(3328, 0); }, kWatch},
      {"cooling from hot past the cool-down mark",
       [](auto& m, auto&) { m.setTemperature(3400, 0), m.advance(1), m.setAmbient(3000, 30); },
       kWatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    PtyPort port;
    std::string error;
    auto module = ModuleSim::Builder().build(port.masterFd(), &error);
    ASSERT_TRUE(module) << error;
    PhysicalModel model(*module, [](double, const std::string&) {});
    c.play(model, *module);
    if (c.next == kWatch) {
      EXPECT_LE(model.nextChange(), kWatch);
      EXPECT_GT(model.nextChange(), 0);
    } else {
      EXPECT_DOUBLE_EQ(c.next, model.nextChange());
    }
  }
}

}  // namespace
}  // namespace hbxtq_test
