// The monitor's judgements, fed by hand: which values it shows as known,
// when it calls the module silent, the command line's verdicts, the
// Prometheus file's text. What it shares with the driver is tested in
// tools/host-support/tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HBXTQ/kit/answers.h"
#include "given_readings.h"
#include "liveness.h"
#include "module_records.h"
#include "options.h"
#include "prom_file.h"
#include "status.h"
#include "temp_dir.h"

namespace hbxtq_monitor {
namespace {

using std::chrono::seconds;

using hbxtq_host::Reading;
using hbxtq_host::Value;
using hbxtq_test::firstUstgRecord;
using hbxtq_test::given;
using hbxtq_test::startRecord;

DOdaCommon::hbxtqInfo round() {  // on battery, and the battery life really is 0
  DOdaCommon::hbxtqInfo v = hbxtq_test::answeredRecord("0");
  v.batterylife = "0";
  return v;
}

TEST(Status, ValuesStayUnknownUntilTheModuleReportsThem) {
  DOdaCommon::kit::ModuleAnswers answers;
  const auto t0 = Clock::now();
  answers.connected(t0);
  // What the monitor shows of each value: "?" unknown, else the reading's
  // text (the version without its line end).
  auto shown = [](const Status& s, Value v) { return s[v].known() ? s[v].text : "?"; };

  answers.document(startRecord(), t0);
  const Status none = statusOf(startRecord(), answers);
  EXPECT_EQ(shown(none, Value::kFwVersion), "?");
  EXPECT_EQ(shown(none, Value::kDcIn), "?")
      << "a DC-input flag before any USTG reply is not \"lost\"";
  EXPECT_EQ(shown(none, Value::kCapacity), "?");
  EXPECT_EQ(shown(none, Value::kTemperature), "?");

  answers.document(firstUstgRecord(), t0 + seconds(2));
  const Status first = statusOf(firstUstgRecord(), answers);
  EXPECT_EQ(shown(first, Value::kFwVersion), "V1.02");
  EXPECT_TRUE(first[Value::kDcIn].isSet());
  EXPECT_EQ(first[Value::kCapacity].number, 80);
  EXPECT_EQ(shown(first, Value::kBatteryLife), "?") << "0 before the module was asked";
  EXPECT_EQ(shown(first, Value::kTemperature), "?");

  answers.document(round(), t0 + seconds(8));
  const Status all = statusOf(round(), answers);
  EXPECT_TRUE(all[Value::kDcIn].good() && !all[Value::kDcIn].isSet());
  EXPECT_TRUE(all[Value::kBatteryLife].good()) << "a 0 after a full round is the module's";
  EXPECT_EQ(all[Value::kBatteryLife].number, 0);
  EXPECT_EQ(all[Value::kBatteryVoltage].number, 12600);
  EXPECT_DOUBLE_EQ(all[Value::kTemperature].number, 25.05);
  EXPECT_DOUBLE_EQ(all[Value::kMaxTemperature].number, 26.85);

  // A full round in which the module has no reading of its battery life:
  // known (the module said so), but no value.
  DOdaCommon::hbxtqInfo none16 = round();
  none16.batterylife = "65535";
  const Reading life = statusOf(none16, answers)[Value::kBatteryLife];
  EXPECT_EQ(life.worth, Reading::Worth::kNoReading);
  EXPECT_TRUE(unknownValues(statusOf(none16, answers)).empty()) << "--info is not partial";
}

// The monitor's own limits on the kit's lifecycle: it sees documents only.
TEST(Liveness, SilentAfterAWholeCycleWithoutAnAnswer) {
  const auto t0 = Clock::now();
  kit::Connection link(livenessLimits());
  link.start(t0);
  link.opened(kit::NameLook(), t0);
  auto document = [&](bool hbx, Clock::time_point at) {
    DOdaCommon::hbxtqInfo v = round();
    v.hbx = hbx ? "1" : "0";
    link.document(v, at);
    return unansweredDocumentSaysSilent(link.answers(), !hbx, at);
  };
  EXPECT_EQ(link.due(), t0 + kFirstAnswerWithin) << "when to wake to judge";
  link.tick(t0 + kFirstAnswerWithin - seconds(1));
  EXPECT_TRUE(link.connected());
  EXPECT_FALSE(document(true, t0 + seconds(2)));
  EXPECT_EQ(link.due(), t0 + seconds(2) + kSilentAfter);
  // The periodic document of a cycle without USTG answers.
  EXPECT_FALSE(document(false, t0 + seconds(3))) << "a transient";
  EXPECT_TRUE(document(false, t0 + seconds(12)));
  // No document at all; an emergency is the module heard.
  link.emergency(t0 + seconds(50));
  link.tick(t0 + seconds(49) + kSilentAfter);
  EXPECT_TRUE(link.connected());
  EXPECT_EQ(link.tick(t0 + seconds(50) + kSilentAfter).to, kit::Link::kLost);

  kit::Connection never(livenessLimits());
  never.start(t0);
  never.opened(kit::NameLook(), t0);
  EXPECT_EQ(never.tick(t0 + kFirstAnswerWithin).to, kit::Link::kLost) << "never heard";
}

// The events as the file tells them (the text itself: tools/metrics).
TEST(PromFile, EventsInBaseUnitsUnknownValuesLeftOut) {
  TempDir dir("hbxtq-prom");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/hbxtq.prom";
  PromFile prom(path);
  Event status;
  status.kind = Kind::kStatus;
  status.status = given({{Value::kHbx, "1"},
                         {Value::kCapacity, "72"},
                         {Value::kBatteryVoltage, "12380"},
                         {Value::kTemperature, "27.95"}});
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
  status.status = given({{Value::kHbx, "1"}, {Value::kDcIn, "1"}, {Value::kCapacity, "72"}});
  prom.emit(status);
  Event lost;
  lost.kind = Kind::kConnection;
  lost.state = kLost;
  prom.emit(lost);
  // The document of a cycle without a USTG reply.
  status.status[Value::kHbx] = hbxtq_host::readingOf(hbxtq_host::rowOf(Value::kHbx), "0");
  prom.emit(status);
  std::string text = prom.render(1);
  EXPECT_NE(text.find("hbxtq_module_answering 0\n"), std::string::npos) << text;
  for (const char* name : {"hbxtq_capacity_ratio", "hbxtq_dc_input_present", "hbxtq_module_ok"})
    EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
  EXPECT_NE(text.find("hbxtq_emergencies_total{code=\"0\""), std::string::npos)
      << "the monitor's own counts stay";

  status.status[Value::kHbx] = hbxtq_host::readingOf(hbxtq_host::rowOf(Value::kHbx), "1");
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
      // "$PORT" unset: never the built-in simulator.
      {{""}, Parsed::kBadUsage},
      {{"--json", ""}, Parsed::kBadUsage},
      {{"/dev/ttyUSB0", "--exit-on-loss"}, Parsed::kRun},
      {{"/dev/ttyUSB0", "--exit-on-loss", "--reconnect"}, Parsed::kBadUsage},
      {{"--device-version", "--exit-on-loss"}, Parsed::kBadUsage},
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
