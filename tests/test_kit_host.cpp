// The host kit as a host of the library uses it (the guide's way: a look at
// the record, ModuleAnswers, knownReadings, PowerState), on the library and
// the simulated module.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "HBXTQ/kit.h"
#include "event_recorder.h"
#include "module_sim.h"
#include "pty_port.h"

namespace {

namespace kit = DOdaCommon::kit;
using kit::Clock;
using namespace std::chrono_literals;

// A delay set as soon as the module gave its version, as a kiosk applies
// its configured delays at connect: the setter stores the module flag while
// the record still holds the start's "dcin" 0, and no look may read that as
// "on battery" on a module whose input is present all along.
TEST(KitHost, ASettingAtConnectIsNoOutage) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    hbxtq_test::PtyPort port;
    std::string error;
    auto module = hbxtq_sim::ModuleSim::Builder().build(port.masterFd(), &error);
    ASSERT_TRUE(module) << error;
    hbxtq_test::EventRecorder events;
    DOdaCommon::atHBXTQ* dev = nullptr;
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &events));
    kit::ModuleAnswers answers;
    kit::PowerState power(60);
    answers.connected(Clock::now());
    const Clock::time_point bound = Clock::now() + 10s;
    while (dev->getVersion().empty() && Clock::now() < bound) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(dev->getVersion().empty()) << "no version within 10 s";
    answers.versionSeen(Clock::now());
    ASSERT_EQ(dev->setDCinLostDelayTime(60), DOdaCommon::kSettingAccepted);
    answers.exchangeDone(Clock::now());

    int looks = 0, onBattery = 0;
    for (const Clock::time_point end = Clock::now() + 3s; Clock::now() < end; ++looks) {
      DOdaCommon::hbxtqInfo info;
      dev->getHBXTQInfo(&info);
      const Clock::time_point now = Clock::now();
      answers.record(info, now);
      power.values(kit::knownReadings(info, answers), now);
      if (power.onBattery()) ++onBattery;
      std::this_thread::sleep_for(50ms);  // a host's pace, not a spin
    }
    EXPECT_EQ(onBattery, 0) << "of " << looks << " looks said on battery, on line all along";
    EXPECT_TRUE(answers.flagsKnown()) << "the flags are in by then";
    EXPECT_EQ(0, DOdaUPSDelDevice());
  }
}

}  // namespace
