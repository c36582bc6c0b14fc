// A module that ends its lines with CR LF and sends emergencies while the
// host changes settings: every setting is answered, every emergency arrives
// once, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "HBXTQ.h"
#include "emergency_texts.h"
#include "event_recorder.h"
#include "module_sim.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using namespace std::chrono_literals;

namespace {

TEST(HandOver, SettingsAndEmergenciesOnACrLfModule) {
  hbxtq_test::PtyPort port;
  hbxtq_test::EventRecorder recorder;
  std::string error;
  auto module = hbxtq_sim::ModuleSim::Builder().lineEnd("\r\n").build(port.masterFd(), &error);
  ASSERT_TRUE(module) << error;
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &recorder));
  for (auto end = std::chrono::steady_clock::now() + 10s;
       dev->getVersion().empty() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ("V1.02\r", dev->getVersion());

  std::vector<std::string> expected;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // An emergency just before the exchange starts, one while it waits.
    module->sendEmergency(static_cast<char>('0' + round % 4));
    expected.push_back(hbxtq_test::kEmergencyTexts[round % 4]);
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * (round % 4)));
      module->sendEmergency(static_cast<char>('0' + (round + 1) % 4));
    });
    EXPECT_EQ("OK", dev->setDCinLostDelayTime(10 + round));
    late.join();
    expected.push_back(hbxtq_test::kEmergencyTexts[(round + 1) % 4]);
    ASSERT_TRUE(recorder.waitFor(CB_EMERGENCY, expected.size(), 5s));
  }
  EXPECT_EQ(expected, recorder.texts(CB_EMERGENCY));
  EXPECT_EQ(17, module->inputLostDelay());
  EXPECT_EQ(0, DOdaUPSDelDevice());
}

}  // namespace
