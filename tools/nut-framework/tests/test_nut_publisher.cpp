// What the publisher tells the log of ups.status: each change of the power's
// words (OL, OB, LB, ALARM) with what it was, not the charger's coming and
// going, and the status as published under ignorelb.
#include <gtest/gtest.h>

#include <string>

#include "log.h"
#include "publisher.h"
#include "socket_server.h"

namespace hbxtq_nut {
namespace {

TEST(NutPublisher, TellsEachChangeOfPowerInTheLog) {
  SocketServer server;  // no clients: what is published goes nowhere
  ConfVariables conf;
  conf.ignoreLowBattery = true;
  Publisher ups(conf, &server);
  ups.publish("battery.charge.low", "20");
  ups.publish("battery.charge", "50");
  logToStderr(true);
  testing::internal::CaptureStderr();
  ups.publishStatus("OL");
  ups.publishStatus("OL CHRG");
  ups.publishStatus("");  // nothing to say: left as it is
  ups.publishStatus("OB LB DISCHRG");
  ups.publish("battery.charge", "15");
  ups.publishStatus("OB DISCHRG");
  const std::string log = testing::internal::GetCapturedStderr();
  logToStderr(false);
  EXPECT_EQ(log,
            "ups.status OL\n"
            "ups.status OB DISCHRG (was OL CHRG)\n"  // ignorelb: 50 is not below 20
            "ups.status OB LB DISCHRG (was OB DISCHRG)\n");
  EXPECT_EQ(ups.value("ups.status"), "OB LB DISCHRG");
}

}  // namespace
}  // namespace hbxtq_nut
