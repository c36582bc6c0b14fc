// The monitor's judgements, fed by hand: which values are known yet, when
// the module counts as silent, the back-off, the port-name rules and the
// command line's verdicts, the Prometheus file's text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "liveness.h"
#include "options.h"
#include "port-diagnosis/port_name.h"
#include "prom_file.h"
#include "status.h"
#include "temp_dir.h"

namespace hbxtq_monitor {
namespace {

using hbxtq_port::choosePort;
using hbxtq_port::nameRefusal;
using hbxtq_port::PortChoice;
using std::chrono::seconds;

// The library's document before any reply, and after one full round.
const char* kUntouched =
    "{\"fwversion\" : \"\", \"hbx\" : \"0\", \"dcin\" : \"0\", \"battery\" : \"0\", "
    "\"inputlostdelay\" : \"0\", \"cutoffdelay\" : \"0\", \"batterylife\" : \"0\", "
    "\"batteryvoltage\" : \"0\", \"maxtemperature\" : \"\", \"temperature\" : \"\", "
    "\"capacity\" : \"0\"}";
const char* kFirstUstg =  // version with its CR, USTG:111, B22:0050
    "{\"fwversion\" : \"V1.02\\r\", \"hbx\" : \"1\", \"dcin\" : \"1\", \"battery\" : \"1\", "
    "\"inputlostdelay\" : \"0\", \"cutoffdelay\" : \"0\", \"batterylife\" : \"0\", "
    "\"batteryvoltage\" : \"0\", \"maxtemperature\" : \"\", \"temperature\" : \"\", "
    "\"capacity\" : \"80\"}";
const char* kRound =  // a cycle later; the battery life really is 0
    "{\"fwversion\" : \"V1.02\\r\", \"hbx\" : \"1\", \"dcin\" : \"0\", \"battery\" : \"1\", "
    "\"inputlostdelay\" : \"120\", \"cutoffdelay\" : \"5\", \"batterylife\" : \"0\", "
    "\"batteryvoltage\" : \"12600\", \"maxtemperature\" : \"26.85\", \"temperature\" : "
    "\"25.05\", \"capacity\" : \"80\"}";

Status feed(StatusTracker* t, const char* doc, Clock::time_point at) {
  RawValues raw;
  std::string error;
  EXPECT_TRUE(parseDocument(doc, &raw, &error)) << error;
  return t->update(raw, at);
}

TEST(StatusTracker, ValuesStayUnknownUntilTheModuleReportsThem) {
  StatusTracker t;
  const auto t0 = Clock::now();

  const Status none = feed(&t, kUntouched, t0);
  EXPECT_FALSE(none.fwversion);
  EXPECT_FALSE(none.dcin) << "a DC-input flag before any USTG reply is not \"lost\"";
  EXPECT_FALSE(none.capacity);
  EXPECT_FALSE(none.temperature);

  const Status first = feed(&t, kFirstUstg, t0 + seconds(2));
  EXPECT_EQ(first.fwversion, "V1.02");
  EXPECT_EQ(first.dcin, true);
  EXPECT_EQ(first.capacity, 80);
  EXPECT_FALSE(first.batterylife) << "0 before the module was asked";
  EXPECT_FALSE(first.temperature);
  EXPECT_FALSE(t.roundComplete());

  const Status round = feed(&t, kRound, t0 + seconds(2) + kPollingCycle);
  EXPECT_TRUE(t.roundComplete());
  EXPECT_EQ(round.dcin, false);
  EXPECT_EQ(round.batterylife, 0) << "a 0 after a full round is the module's";
  EXPECT_EQ(round.batteryvoltage, 12600);
  EXPECT_DOUBLE_EQ(*round.temperature, 25.05);
  EXPECT_DOUBLE_EQ(*round.maxtemperature, 26.85);

  t.start();  // a new connection knows nothing yet
  EXPECT_FALSE(feed(&t, kUntouched, t0 + seconds(30)).dcin);
}

TEST(StatusTracker, RefusesWhatIsNotTheDocument) {
  const char* bad[] = {"", "{", "[1]", "{\"fwversion\" : \"V1\"}", "{\"hbx\" : 1}"};
  for (const char* text : bad) {
    RawValues raw;
    std::string error;
    EXPECT_FALSE(parseDocument(text, &raw, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(Liveness, SilentAfterAWholeCycleWithoutAnAnswerAndBackOnTheNext) {
  const auto t0 = Clock::now();
  Liveness l;
  l.connected(t0);
  EXPECT_EQ(l.tick(t0 + Liveness::kFirstAnswerWithin - seconds(1)), Liveness::Change::kNone);
  EXPECT_EQ(l.document(true, t0 + seconds(2)), Liveness::Change::kAnswering);
  // The periodic document of a cycle without USTG answers.
  EXPECT_EQ(l.document(false, t0 + seconds(3)), Liveness::Change::kNone) << "a transient";
  EXPECT_EQ(l.document(false, t0 + seconds(12)), Liveness::Change::kSilent);
  EXPECT_EQ(l.tick(t0 + seconds(40)), Liveness::Change::kNone) << "said once";
  EXPECT_EQ(l.document(true, t0 + seconds(41)), Liveness::Change::kAnswering);
  // No document at all.
  EXPECT_EQ(l.tick(t0 + seconds(41) + Liveness::kSilentAfter), Liveness::Change::kSilent);

  Liveness never;
  never.connected(t0);
  EXPECT_EQ(never.tick(t0 + Liveness::kFirstAnswerWithin), Liveness::Change::kSilent);
}

TEST(Backoff, OneSecondDoublingAtMostThirty) {
  Backoff b;
  std::vector<long> got;
  for (int i = 0; i < 8; ++i) got.push_back(static_cast<long>(b.next().count()));
  EXPECT_EQ(got, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
  b.reset();
  EXPECT_EQ(b.next(), seconds(1));
}

TEST(PortName, TheLibrarysRulesSaidPlainly) {
  struct Case {
    const char* name;
    const char* refusal;  // "" accepted, else a part of the reason
  };
  const Case cases[] = {
      {"/dev/ttyS0", ""},
      {"/dev/ttyUSB0", ""},
      {"./dev/ttyS0", ""},
      {"/dev/ttyUSB10", "at most 12 characters; \"/dev/ttyUSB10\" has 13"},
      {"/dev/ttyACM0", "contains none of them"},
      {"", "contains none of them"},
  };
  for (const Case& c : cases) {
    const std::string why = nameRefusal(c.name);
    if (*c.refusal == '\0') {
      EXPECT_EQ(why, "") << c.name;
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
    }
  }
}

TEST(PortName, AStableLinkIsResolvedOnlyWhenItsOwnNameIsRefused) {
  char tmpl[] = "/tmp/hbxtq-port-name-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string longLink = dir + "/usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0";
  ASSERT_EQ(symlink("/dev/null", longLink.c_str()), 0);

  const PortChoice c = choosePort(longLink);
  EXPECT_EQ(c.resolved, "/dev/null");
  EXPECT_EQ(c.name, "/dev/null");
  EXPECT_NE(c.refusal.find(longLink + " is /dev/null, and the library"), std::string::npos)
      << c.refusal;

  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(mkdir("dev", 0755), 0);
  ASSERT_EQ(symlink("/dev/null", "dev/ttyS0"), 0);
  const PortChoice kept = choosePort("./dev/ttyS0");
  EXPECT_EQ(kept.name, "./dev/ttyS0") << "an accepted link is opened as such";
  EXPECT_EQ(kept.resolved, "");

  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(unlink((dir + "/dev/ttyS0").c_str()), 0);
  EXPECT_EQ(rmdir((dir + "/dev").c_str()), 0);
  EXPECT_EQ(unlink(longLink.c_str()), 0);
  EXPECT_EQ(rmdir(dir.c_str()), 0);
}

// The events as the file tells them (the text itself: tools/metrics).
TEST(PromFile, EventsInBaseUnitsUnknownValuesLeftOut) {
  TempDir dir("hbxtq-prom");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/hbxtq.prom";
  PromFile prom(path);
  Event status;
  status.kind = Kind::kStatus;
  status.status.hbx = true;
  status.status.capacity = 72;
  status.status.batteryvoltage = 12380;
  status.status.temperature = 27.95;
  prom.emit(status);
  Event cut;
  cut.kind = Kind::kEmergency;
  cut.code = 0;
  prom.emit(cut);

  const std::string text = prom.render(1766523845.5);
  for (const char* line : {"hbxtq_capacity_ratio 0.72\n", "hbxtq_battery_voltage_volts 12.38\n",
                           "hbxtq_temperature_celsius 27.95\n", "hbxtq_module_answering 1\n",
                           "hbxtq_emergencies_total{code=\"0\",text=\"DC-IN is Losted\"} 1\n",
                           "hbxtq_emergencies_total{code=\"6\",",
                           "hbxtq_metrics_written_timestamp_seconds 1766523845.5\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  for (const char* name : {"hbxtq_dc_input_present", "hbxtq_cutoff_delay_seconds"})
    EXPECT_EQ(text.find(name), std::string::npos) << name << " is not known yet";
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << "the first event is written at once";
}

// After a loss the library's periodic documents still carry the last values
// (with hbx 0): none of them is shown as current until the module answers.
TEST(PromFile, ValuesOfALostModuleLeftOutUntilItAnswersAgain) {
  TempDir dir("hbxtq-prom");
  ASSERT_TRUE(dir.made());
  PromFile prom(dir.path() + "/hbxtq.prom");
  Event status;
  status.kind = Kind::kStatus;
  status.status.hbx = true;
  status.status.dcin = true;
  status.status.capacity = 72;
  prom.emit(status);
  Event lost;
  lost.kind = Kind::kConnection;
  lost.state = kLost;
  prom.emit(lost);
  status.status.hbx = false;  // the document of a cycle without a USTG reply
  prom.emit(status);
  std::string text = prom.render(1);
  EXPECT_NE(text.find("hbxtq_module_answering 0\n"), std::string::npos) << text;
  for (const char* name : {"hbxtq_capacity_ratio", "hbxtq_dc_input_present", "hbxtq_module_ok"})
    EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
  EXPECT_NE(text.find("hbxtq_emergencies_total{code=\"0\""), std::string::npos)
      << "the monitor's own counts stay";

  status.status.hbx = true;
  prom.emit(status);
  text = prom.render(2);
  EXPECT_NE(text.find("hbxtq_module_answering 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("hbxtq_capacity_ratio 0.72\n"), std::string::npos) << text;
}

TEST(Options, VerdictsOfTheCommandLine) {
  struct Case {
    std::vector<const char*> args;
    Parsed verdict;
  };
  const Case cases[] = {
      {{}, Parsed::kRun},
      {{"/dev/ttyUSB0", "--json", "--reconnect", "--prom", "x.prom"}, Parsed::kRun},
      {{"--help"}, Parsed::kHelp},
      {{"--nope"}, Parsed::kBadUsage},
      {{"--seconds"}, Parsed::kBadUsage},
      {{"--seconds", "-1"}, Parsed::kBadUsage},
      {{"--timeout", "0"}, Parsed::kBadUsage},
      {{"/dev/ttyS0", "/dev/ttyS1"}, Parsed::kBadUsage},
      {{"/dev/ttyS0", "--scenario", "unplug"}, Parsed::kBadUsage},
      {{"--info", "--reconnect"}, Parsed::kBadUsage},
      {{"--exec", ""}, Parsed::kBadUsage},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"hbxtq-monitor"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options o;
    std::string error;
    EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error), c.verdict)
        << (c.args.empty() ? "(none)" : c.args[0]) << ": " << error;
  }
  Options o;
  std::string error;
  const char* argv[] = {"m", "--set-input-lost-delay", "300", "--set-cutoff-delay", "-4"};
  ASSERT_EQ(parseOptions(5, argv, &o, &error), Parsed::kRun);
  EXPECT_TRUE(o.oneShot());
  EXPECT_EQ(o.inputLostDelay, 300);
  EXPECT_EQ(o.cutOffDelay, -4) << "the library judges the range";
}

}  // namespace
}  // namespace hbxtq_monitor
