// The driver socket's messages and the published variables behind them.
#include <gtest/gtest.h>

#include "dstate.h"
#include "socket_protocol.h"

namespace hbxtq_nut {
namespace {

TEST(NutSocketProtocol, ReadsEveryRequestUpsdSends) {
  struct Case {
    const char* line;
    Request kind;
    const char* name;
    const char* value;
    const char* tracking;
  };
  const Case cases[] = {
      {"DUMPALL", Request::dumpAll, "", "", ""},
      {"PING", Request::ping, "", "", ""},
      {"SET ups.delay.shutdown \"5\"", Request::set, "ups.delay.shutdown", "5", ""},
      {"SET ups.delay.shutdown \"5\" TRACKING 1bd3-cb49", Request::set, "ups.delay.shutdown", "5",
       "1bd3-cb49"},
      {"INSTCMD load.off", Request::instCmd, "load.off", "", ""},
      {"INSTCMD load.off 10 TRACKING 7", Request::instCmd, "load.off", "10", "7"},
      {"NOBROADCAST", Request::unknown, "", "", ""},
      {"SET ups.id", Request::malformed, "", "", ""},
      {"PING now", Request::malformed, "", "", ""},
      {"SET x \"open", Request::malformed, "", "", ""},
      {"", Request::malformed, "", "", ""},
  };
  for (const Case& c : cases) {
    const ServerMessage m = parseServerLine(c.line);
    EXPECT_EQ(m.kind, c.kind) << c.line;
    EXPECT_EQ(m.name, c.name) << c.line;
    EXPECT_EQ(m.value, c.value) << c.line;
    EXPECT_EQ(m.tracking, c.tracking) << c.line;
    EXPECT_EQ(m.error.empty(), c.kind != Request::malformed) << c.line;
  }
}

TEST(NutSocketProtocol, WritesTheDriversLines) {
  EXPECT_EQ(setInfoLine("ups.status", "OB LB"), "SETINFO ups.status \"OB LB\"");
  EXPECT_EQ(setFlagsLine("ups.delay.shutdown", "RW NUMBER"),
            "SETFLAGS ups.delay.shutdown RW NUMBER");
  EXPECT_EQ(addRangeLine("ups.delay.shutdown", 1, 10), "ADDRANGE ups.delay.shutdown 1 10");
  EXPECT_EQ(trackingLine("1bd3-cb49", Outcome::invalid), "TRACKING 1bd3-cb49 2");
  // The id is the client's: it stays one word whatever it holds.
  EXPECT_EQ(trackingLine("a b", Outcome::success), "TRACKING \"a b\" 0");
}

TEST(NutDstate, TellsOnlyChangesAndDumpsEverything) {
  Dstate d;
  EXPECT_EQ(d.set("device.type", "ups"), std::vector<std::string>{"SETINFO device.type \"ups\""});
  EXPECT_TRUE(d.set("device.type", "ups").empty());
  d.set("ups.delay.shutdown", "5");
  const std::vector<std::string> writable = {"SETFLAGS ups.delay.shutdown RW NUMBER",
                                             "ADDRANGE ups.delay.shutdown 1 10"};
  EXPECT_EQ(d.makeWritable("ups.delay.shutdown", 1, 10), writable);
  EXPECT_TRUE(d.makeWritable("ups.delay.shutdown", 1, 10).empty());
  EXPECT_TRUE(d.makeWritable("not.set", 1, 2).empty());
  d.set("ups.alarm", "EEPROM Access Fail");
  EXPECT_EQ(d.remove("ups.alarm"), std::vector<std::string>{"DELINFO ups.alarm"});
  EXPECT_TRUE(d.remove("ups.alarm").empty());

  const std::vector<std::string> staleDump = {"SETINFO device.type \"ups\"",
                                              "SETINFO ups.delay.shutdown \"5\"",
                                              writable[0],
                                              writable[1],
                                              "DATASTALE",
                                              "DUMPDONE"};
  EXPECT_EQ(d.dumpLines(), staleDump);
  EXPECT_EQ(d.setFresh(true), std::vector<std::string>{"DATAOK"});
  EXPECT_TRUE(d.setFresh(true).empty());
  EXPECT_EQ(d.dumpLines()[4], "DATAOK");
  EXPECT_EQ(d.setFresh(false), std::vector<std::string>{"DATASTALE"});
}

}  // namespace
}  // namespace hbxtq_nut
