// What only the programs know of the module, fed by hand: the value table's
// readings and each one's faces, the information document and when to look
// at the port's name again. What any host knows (the host
// kit) is tested in tests/kit/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "HBXTQ.h"
#include "host-support/module_document.h"
#include "host-support/module_values.h"
#include "host-support/name_changes.h"
#include "host-support/readings.h"
#include "module_records.h"
#include "temp_dir.h"

namespace hbxtq_host {
namespace {

using DOdaCommon::hbxtqInfo;

// The library's document before any reply.
const char* kUntouched =
    "{\"fwversion\" : \"\", \"hbx\" : \"0\", \"dcin\" : \"0\", \"battery\" : \"0\", "
    "\"inputlostdelay\" : \"0\", \"cutoffdelay\" : \"0\", \"batterylife\" : \"0\", "
    "\"batteryvoltage\" : \"0\", \"maxtemperature\" : \"\", \"temperature\" : \"\", "
    "\"capacity\" : \"0\"}";

hbxtqInfo read(const char* text) {
  hbxtqInfo values;
  std::string error;
  EXPECT_TRUE(readDocument(text, &values, &error)) << error;
  return values;
}

using hbxtq_test::answeredRecord;

TEST(ModuleDocument, ReadsEveryKeyAndRefusesWhatIsNotTheDocument) {
  const hbxtqInfo v = read(
      "{\"fwversion\" : \"V1.02\\r\", \"hbx\" : \"1\", \"dcin\" : \"0\", \"battery\" : \"1\", "
      "\"inputlostdelay\" : \"120\", \"cutoffdelay\" : \"5\", \"batterylife\" : \"7\", "
      "\"batteryvoltage\" : \"12600\", \"maxtemperature\" : \"26.85\", \"temperature\" : "
      "\"25.05\", \"capacity\" : \"80\"}");
  const std::vector<std::string> got = {
      v.fwversion,      v.hbx,         v.dcin,        v.battery,
      v.inputlostdelay, v.cutoffdelay, v.batterylife, v.batteryvoltage,
      v.maxtemperature, v.temperature, v.capacity};
  EXPECT_EQ(got, (std::vector<std::string>{"V1.02\r", "1", "0", "1", "120", "5", "7", "12600",
                                           "26.85", "25.05", "80"}));

  const std::pair<const char*, const char*> bad[] = {
      {"", "not a JSON object"},
      {"{", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {"{\"fwversion\" : \"V1\"}", "no text for \"hbx\""},
      {"{\"hbx\" : 1}", "no text for \"fwversion\""},
  };
  for (const auto& [text, why] : bad) {
    hbxtqInfo kept = answeredRecord();
    std::string error;
    EXPECT_FALSE(readDocument(text, &kept, &error)) << text;
    EXPECT_EQ(error, why) << text;
    EXPECT_EQ(kept.batteryvoltage, "12600") << "a refused text changes nothing";
  }
  hbxtqInfo ignored;
  EXPECT_FALSE(readDocument("{", &ignored, nullptr));
}

// What the module can mean, by each row's range (the test's own copy): each
// edge, one step past it, and 65535, the module's 16-bit "no reading".
TEST(Readings, WhatTheModuleCanMean) {
  using Worth = Reading::Worth;
  struct Range {
    Value value;
    long lowest;
    long highest;
  };
  const Range ranges[] = {
      {Value::kCapacity, 0, 100},         {Value::kBatteryLife, 0, 100},
      {Value::kInputLostDelay, 3, 360},   {Value::kCutOffDelay, 1, 10},
      {Value::kBatteryVoltage, 0, 65534},
  };
  for (const Range& r : ranges) {
    const ValueRow& row = rowOf(r.value);
    SCOPED_TRACE(row.key);
    const std::pair<long, Worth> cases[] = {
        {r.lowest - 1, Worth::kOutOfRange},  // -1 is no number as the library writes them
        {r.lowest, Worth::kGood},
        {r.highest, Worth::kGood},
        {r.highest + 1, r.highest + 1 == 65535 ? Worth::kNoReading : Worth::kOutOfRange},
        {65535, Worth::kNoReading},
    };
    for (const auto& [number, worth] : cases) {
      const Reading got = readingOf(row, std::to_string(number));
      EXPECT_EQ(got.worth, worth) << number;
      EXPECT_EQ(got.good(), metricValue(row, got).has_value()) << number;
      EXPECT_EQ(got.good(), !nutText(row, got).empty()) << number;
    }
  }

  // Texts as each kind takes them.
  const std::tuple<Value, const char*, Worth, const char*> texts[] = {
      {Value::kCapacity, "", Worth::kOutOfRange, ""},
      {Value::kCapacity, "+5", Worth::kOutOfRange, ""},
      {Value::kCapacity, "12345678901", Worth::kOutOfRange, ""},
      {Value::kCapacity, "0080", Worth::kGood, "80"},
      {Value::kDcIn, "1", Worth::kGood, "1"},
      {Value::kDcIn, "2", Worth::kOutOfRange, ""},
      {Value::kDcIn, "", Worth::kOutOfRange, ""},
      {Value::kTemperature, "", Worth::kUnknown, ""},  // no reading accepted yet
      {Value::kTemperature, "25.05", Worth::kGood, "25.05"},
      {Value::kTemperature, "25.05x", Worth::kOutOfRange, ""},
      {Value::kTemperature, "100.00", Worth::kOutOfRange, ""},
      {Value::kFwVersion, "", Worth::kUnknown, ""},
      {Value::kFwVersion, "V1.02\r", Worth::kGood, "V1.02"},
  };
  for (const auto& [value, text, worth, nut] : texts) {
    const Reading got = readingOf(rowOf(value), text);
    EXPECT_EQ(got.worth, worth) << rowOf(value).key << " '" << text << "'";
    EXPECT_EQ(nutText(rowOf(value), got), nut) << rowOf(value).key << " '" << text << "'";
  }

  // The start values of the delays are none of the module's.
  const Readings start = readingsOf(read(kUntouched));
  EXPECT_EQ(start[Value::kInputLostDelay].worth, Worth::kOutOfRange);
  EXPECT_EQ(start[Value::kCutOffDelay].worth, Worth::kOutOfRange);
  EXPECT_TRUE(start[Value::kCapacity].good());

  for (const char* text : {"", "-1", "+5", " 5", "5 ", "1.5", "12345678901"})
    EXPECT_FALSE(wholeNumber(text)) << "'" << text << "'";
  EXPECT_EQ(wholeNumber("0300"), 300L);
  EXPECT_EQ(decimalNumber("25.05"), 25.05);
  EXPECT_FALSE(decimalNumber(""));
}

// A good reading as NUT and Prometheus get it, in their units.
TEST(Readings, EachFaceInItsUnit) {
  const std::tuple<Value, const char*, const char*, std::optional<double>> cases[] = {
      {Value::kBatteryVoltage, "12600", "12.60", 12.6},
      {Value::kBatteryVoltage, "12345", "12.345", 12.345},
      {Value::kBatteryVoltage, "12380", "12.38", 12.38},
      {Value::kBatteryVoltage, "0", "0.00", 0},
      {Value::kCapacity, "72", "72", 0.72},
      {Value::kBatteryLife, "100", "100", 1},
      {Value::kCutOffDelay, "5", "5", 5},
      {Value::kInputLostDelay, "120", "120", 120},
      {Value::kTemperature, "27.95", "27.95", 27.95},
      {Value::kMaxTemperature, "31.50", "31.50", 31.5},
      {Value::kHbx, "1", "1", 1},
      {Value::kBattery, "0", "0", 0},
      {Value::kFwVersion, "V1.02\r", "V1.02", std::nullopt},
  };
  for (const auto& [value, text, nut, metric] : cases) {
    const ValueRow& row = rowOf(value);
    const Reading r = readingOf(row, text);
    EXPECT_EQ(nutText(row, r), nut) << row.key << " " << text;
    EXPECT_EQ(metricValue(row, r), metric) << row.key << " " << text;
  }
}

// The record's whole fill: a module with no reading of its battery life and
// capacity publishes neither, and the rest as usual.
TEST(Readings, NoReadingIsPublishedNowhere) {
  hbxtqInfo none = answeredRecord();
  none.batterylife = "65535";
  none.capacity = "65535";
  const Readings readings = readingsOf(none);
  for (const ValueRow& row : kValues) {
    SCOPED_TRACE(row.key);
    const bool noReading = row.id == Value::kBatteryLife || row.id == Value::kCapacity;
    EXPECT_EQ(readings[row.id].worth == Reading::Worth::kNoReading, noReading);
    EXPECT_EQ(readings[row.id].good(), !noReading);
    if (noReading) {
      EXPECT_FALSE(metricValue(row, readings[row.id]));
      EXPECT_EQ(nutText(row, readings[row.id]), "");
    }
  }
}

// What is news against what was shown: a move by the deadband, a move back
// only beyond it by the hysteresis, any change of worth; each story runs
// from a first reading shown whole.
TEST(Readings, NewsByTheDeadbandAndBackByItsHysteresis) {
  struct Step {
    const char* reading;
    bool news;
  };
  const std::tuple<Value, const char*, std::vector<Step>> stories[] = {
      // A temperature resting on the edge: news once, then no flip is.
      {Value::kTemperature,
       "26.55",
       {{"27.05", true}, {"26.55", false}, {"27.05", false}, {"26.55", false}, {"26.45", true}}},
      // A drift is news every half degree; back a tenth beyond it.
      {Value::kTemperature,
       "25.05",
       {{"25.45", false}, {"25.55", true}, {"26.05", true}, {"25.55", false}, {"25.45", true}}},
      // No reading, and a reading again: changes of worth are always news.
      {Value::kTemperature, "25.05", {{"", true}, {"25.05", true}, {"25.15", false}}},
      // The battery voltage's converter steps: none is news, 50 mV is.
      {Value::kBatteryVoltage,
       "12600",
       {{"12604", false},
        {"12596", false},
        {"12608", false},
        {"12650", true},
        {"12604", false},
        {"12600", false},
        {"12596", true},
        {"12646", false},
        {"12650", true}}},
      {Value::kBatteryVoltage, "12600", {{"65535", true}, {"12600", true}}},
      // No deadband: every change.
      {Value::kCapacity, "80", {{"79", true}, {"80", true}, {"80", false}}},
  };
  for (const auto& [value, first, steps] : stories) {
    const ValueRow& row = rowOf(value);
    Readings whole;
    whole[value] = readingOf(row, first);
    ShownReadings shown(whole);
    for (const Step& step : steps) {
      const Reading now = readingOf(row, step.reading);
      EXPECT_EQ(shown.isNews(row, now), step.news)
          << row.key << " " << first << " ... " << step.reading << " after " << shown[value].text;
      EXPECT_EQ(shown.take(row, now), step.news);
    }
  }
}

// Readable within `bound`: the program is woken.
template <typename Watch>
bool wakes(const Watch& watch, int bound = 5000) {
  pollfd p{watch.fd(), POLLIN, 0};
  return poll(&p, 1, bound) == 1;
}

// What hangs a port up happens on the way from its name to the device: the
// watch wakes the program for that, and not for the other entries of the
// folders on the way.
TEST(NameChanges, WakesWhenSomethingOnTheWayToTheDeviceGoes) {
  TempDir dir("hbxtq-name-changes");
  ASSERT_TRUE(dir.made());
  const std::string& d = dir.path();
  auto make = [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; };

  // A name that leads nowhere else.
  ASSERT_TRUE(make(d + "/ttyS0"));
  NameChanges own(d + "/ttyS0");
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own.watched(), (std::vector<std::string>{d + "/ttyS0", d}));
  ASSERT_TRUE(make(d + "/ttyS5"));
  ASSERT_EQ(unlink((d + "/ttyS5").c_str()), 0);
  EXPECT_FALSE(wakes(own, 200)) << "another entry of the folder came and went";
  ASSERT_EQ(unlink((d + "/ttyS0").c_str()), 0);
  EXPECT_TRUE(wakes(own));
  EXPECT_TRUE(own.changed());
  EXPECT_FALSE(own.changed()) << "taken";

  // A link to a link to a pseudo-terminal the program holds open, as the
  // library does: the link that leads there goes.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string node = ttyname(slave);
  ASSERT_EQ(mkdir((d + "/dev").c_str(), 0700), 0);
  ASSERT_EQ(symlink(node.c_str(), (d + "/dev/ttyS1").c_str()), 0);
  ASSERT_EQ(symlink("dev/ttyS1", (d + "/ttyS1").c_str()), 0);
  NameChanges chain(d + "/ttyS1");
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain.watched(), (std::vector<std::string>{d + "/ttyS1", d, d + "/dev/ttyS1",
                                                       d + "/dev", node, "/dev/pts"}));
  int otherMaster = -1, otherSlave = -1;
  ASSERT_EQ(openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(close(otherSlave), 0);
  EXPECT_EQ(close(otherMaster), 0);
  EXPECT_FALSE(wakes(chain, 200)) << "another pseudo-terminal came and went";
  ASSERT_EQ(unlink((d + "/dev/ttyS1").c_str()), 0);
  EXPECT_TRUE(wakes(chain)) << "the link that led to " << node << " went";
  EXPECT_EQ(close(slave), 0);
  EXPECT_EQ(close(master), 0);

  // The device itself unlinked while held open (an adapter's node leaving
  // /dev under the library).
  ASSERT_TRUE(make(d + "/node"));
  const int held = open((d + "/node").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(symlink("node", (d + "/ttyS2").c_str()), 0);
  NameChanges device(d + "/ttyS2");
  ASSERT_TRUE(device.ok());
  ASSERT_EQ(unlink((d + "/node").c_str()), 0);
  EXPECT_TRUE(wakes(device));
  EXPECT_EQ(close(held), 0);

  // Nothing there to watch: the program has to look on its own.
  EXPECT_FALSE(NameChanges(d + "/none/ttyS3").ok());
  EXPECT_EQ(NameChanges(d + "/ttyS3").fd(), -1);
}

// While the port is away: the entry the way from the name waits for, made
// or moved in, wakes the program; other entries of the folder do not.
TEST(NameReturns, WakesWhenTheWayToTheDeviceComesBack) {
  TempDir dir("hbxtq-name-returns");
  ASSERT_TRUE(dir.made());
  const std::string& d = dir.path();

  // Its folder missing too: the folder's coming is the first news.
  NameReturns noFolder(d + "/dev/ttyS0");
  ASSERT_TRUE(noFolder.ok());
  ASSERT_EQ(noFolder.wanted().size(), 1u);
  EXPECT_EQ(noFolder.wanted()[0].folder, d);
  EXPECT_EQ(noFolder.wanted()[0].entry, "dev");
  ASSERT_EQ(mkdir((d + "/other").c_str(), 0700), 0);
  EXPECT_FALSE(wakes(noFolder, 200) && noFolder.changed()) << "another folder came";
  ASSERT_EQ(mkdir((d + "/dev").c_str(), 0700), 0);
  EXPECT_TRUE(wakes(noFolder));
  EXPECT_TRUE(noFolder.changed());

  // The link put back with rename(), as the simulator plugs in again.
  NameReturns link(d + "/dev/ttyS0");
  ASSERT_TRUE(link.ok());
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string node = ttyname(slave);
  ASSERT_EQ(symlink(node.c_str(), (d + "/dev/ttyS0.new").c_str()), 0);
  EXPECT_FALSE(wakes(link, 200) && link.changed()) << "not yet under its name";
  ASSERT_EQ(rename((d + "/dev/ttyS0.new").c_str(), (d + "/dev/ttyS0").c_str()), 0);
  EXPECT_TRUE(wakes(link));
  EXPECT_TRUE(link.changed());
  EXPECT_FALSE(NameReturns(d + "/dev/ttyS0").ok()) << "there: nothing to wait for";

  // A link left leading to a device that is gone waits for the device.
  ASSERT_EQ(symlink((d + "/dev/node").c_str(), (d + "/dev/ttyS1").c_str()), 0);
  NameReturns dangling(d + "/dev/ttyS1");
  ASSERT_TRUE(dangling.ok());
  EXPECT_EQ(dangling.wanted()[0].entry, "node");
  ASSERT_EQ(mkfifo((d + "/dev/node").c_str(), 0600), 0);
  EXPECT_TRUE(wakes(dangling));
  EXPECT_TRUE(dangling.changed());
  EXPECT_EQ(close(slave), 0);
  EXPECT_EQ(close(master), 0);
}

}  // namespace
}  // namespace hbxtq_host
