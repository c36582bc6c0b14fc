// What the monitor and the driver both know of the module, fed by hand: the
// value table and its readings (which values the module can mean, and each
// one's faces), the information document, when the module has answered a
// full round or is silent, the back-off and the port-name rule.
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
#include "host-support/backoff.h"
#include "host-support/module_answers.h"
#include "host-support/module_document.h"
#include "host-support/module_values.h"
#include "host-support/name_changes.h"
#include "host-support/port_names.h"
#include "host-support/port_watch.h"
#include "host-support/readings.h"
#include "module_records.h"
#include "temp_dir.h"

namespace hbxtq_host {
namespace {

using DOdaCommon::hbxtqInfo;
using std::chrono::seconds;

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
using hbxtq_test::firstUstgRecord;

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

// The table is the library's: one row for every key of its document, in
// the document's order.
TEST(ValueTable, OneRowForEveryValueOfTheLibrarysDocument) {
  DOdaCommon::atHBXTQ device{"", nullptr};
  const std::string doc = device.getInformation();
  size_t at = 0;
  for (const ValueRow& row : kValues) {
    const std::string key = std::string("\"") + row.key + "\" : \"";
    const size_t found = doc.find(key);
    ASSERT_NE(found, std::string::npos) << row.key << " in " << doc;
    EXPECT_GE(found, at) << row.key << " out of the document's order";
    at = found;
  }
  size_t keys = 0;
  for (size_t p = doc.find("\" : \""); p != std::string::npos; p = doc.find("\" : \"", p + 1))
    ++keys;
  EXPECT_EQ(keys, kValueCount) << doc;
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

TEST(ModuleValues, TheVersionWithoutItsLineEnd) {
  EXPECT_EQ(firmwareVersion("V1.02\r"), "V1.02");
  EXPECT_EQ(firmwareVersion("V1.02\r\n"), "V1.02");
  EXPECT_EQ(firmwareVersion("V 1.02 "), "V 1.02 ") << "the module's own characters stay";
  EXPECT_EQ(firmwareVersion(""), "");
  EXPECT_EQ(versionOfReply("ATF0:V1.02\r"), "V1.02");
  EXPECT_EQ(versionOfReply("garbled\r"), "garbled");
}

// ---- A full round, and silence ---------------------------------------------

class Answers : public ::testing::Test {
 protected:
  void SetUp() override { answers.connected(t0); }
  Clock::time_point at(int s) const { return t0 + seconds(s); }
  const Clock::time_point t0 = Clock::now();
  ModuleAnswers answers;
};

TEST_F(Answers, StartValuesAreNoAnswer) {
  answers.record(hbxtq_test::startRecord(), at(1));
  // A setting right after connecting forces the module flag and raises a
  // document of start values.
  hbxtqInfo early = hbxtq_test::startRecord();
  early.hbx = "1";
  answers.document(early, at(1));
  EXPECT_FALSE(answers.versionKnown());
  EXPECT_FALSE(answers.flagsKnown());
  EXPECT_FALSE(answers.heardSinceConnected());
  EXPECT_TRUE(answers.silentFor(seconds(10), at(10))) << "nothing heard since the connection";
}

TEST_F(Answers, EveryValueReportedCompletesTheRound) {
  answers.versionSeen(at(2));
  answers.document(firstUstgRecord(), at(2));
  EXPECT_TRUE(answers.flagsKnown());
  EXPECT_FALSE(answers.roundComplete()) << "the delays, life and voltage are still to come";
  answers.record(answeredRecord(), at(8));
  EXPECT_TRUE(answers.roundComplete());
}

TEST_F(Answers, ADocumentACycleAfterTheVersionCompletesTheRound) {
  hbxtqInfo zeroVolts = answeredRecord();
  zeroVolts.batteryvoltage = "0";  // a real 0, or not asked yet: only the cycle tells
  answers.document(zeroVolts, at(2));
  answers.record(zeroVolts, at(2) + kPollingCycle);
  EXPECT_FALSE(answers.roundComplete()) << "a look is no sign of the cycle's end";
  hbxtqInfo unanswered = zeroVolts;
  unanswered.hbx = "0";
  answers.document(unanswered, at(2) + kPollingCycle);
  EXPECT_FALSE(answers.roundComplete()) << "a cycle without an answer is no round answered";
  answers.document(zeroVolts, at(3) + kPollingCycle);
  EXPECT_TRUE(answers.roundComplete());
}

// A module without line ends: its replies run together, the library prints
// them as unknown, and the record keeps its 0s. No round until a whole
// cycle has been read cleanly, whatever the documents say.
TEST_F(Answers, NoRoundWhileRepliesCannotBeRead) {
  hbxtqInfo zeroCapacity = answeredRecord();
  zeroCapacity.capacity = "0";
  answers.unreadableReply(at(1));
  answers.document(zeroCapacity, at(2));
  EXPECT_FALSE(answers.roundComplete()) << "every value there, but a reply was lost";
  answers.unreadableReply(at(3));
  answers.document(zeroCapacity, at(2) + kPollingCycle);
  answers.record(answeredRecord(), at(12));
  EXPECT_FALSE(answers.roundComplete());
  answers.document(zeroCapacity, at(3) + kPollingCycle);
  EXPECT_TRUE(answers.roundComplete()) << "a whole cycle read without a fault";

  for (const auto& [printed, unreadable] : std::vector<std::pair<std::string, bool>>{
           {"unknown reply \n", false},  // the LF after a CR LF module's line
           {"unknown reply \r\n", false},
           {"unknown reply 50", true},  // the end of "B03:0BB9B22:0050"
           {"unknown reply #B22:0050\r", true},
           {"unknow Emerency code: EMSD9", false},
           {"COM connect err=-4 ", false},
       }) {
    EXPECT_EQ(unreadable, isUnreadableReply(printed)) << printed;
  }
}

TEST_F(Answers, SilentWhenNothingIsHeardForTheLimit) {
  answers.record(answeredRecord(), at(1));
  hbxtqInfo unanswered = answeredRecord();
  unanswered.hbx = "0";  // no USTG reply since the last query
  answers.record(unanswered, at(5));
  EXPECT_EQ(answers.lastHeard(), at(1));
  answers.emergency(at(8));  // the module is on the line
  EXPECT_EQ(answers.lastHeard(), at(8));
  EXPECT_FALSE(answers.silentFor(kPollingCycle, at(17)));
  EXPECT_TRUE(answers.silentFor(kPollingCycle, at(18)));

  answers.disconnected();
  EXPECT_FALSE(answers.silentFor(kPollingCycle, at(30))) << "no port, no silence";
  EXPECT_FALSE(answers.roundComplete());
  answers.emergency(at(31));
  answers.record(answeredRecord(), at(31));
  EXPECT_FALSE(answers.roundComplete()) << "nothing counts until connected";

  // A new connection knows nothing, and a module silent from the start is
  // silent too.
  answers.connected(at(30));
  EXPECT_FALSE(answers.versionKnown());
  EXPECT_TRUE(answers.silentFor(kPollingCycle, at(40)));
}

TEST(Backoff, OneSecondDoublingAtMostThirty) {
  Backoff b;
  std::vector<long> got;
  for (int i = 0; i < 8; ++i) got.push_back(static_cast<long>(b.next().count()));
  EXPECT_EQ(got, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
  b.reset();
  EXPECT_EQ(b.next(), seconds(1));
}

// ---- The port's name -------------------------------------------------------

TEST(PortNames, TheLibrarysRulesSaidPlainly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyS0", ""},
      {"/dev/ttyUSB0", ""},
      {"./dev/ttyS0", ""},
      {"/dev/ttyUSB10",
       "the library opens only names of at most 12 characters; \"/dev/ttyUSB10\" has 13"},
      {"/dev/serial/by-id/usb-x",  // length goes first
       "the library opens only names of at most 12 characters; \"/dev/serial/by-id/usb-x\" has 23"},
      {"/dev/ttyACM0",
       "the library opens only names that contain /dev/ttyS, /dev/ttyUSB, /dev/ttyXR, "
       "/dev/ttyMSM or /dev/ttyAP; \"/dev/ttyACM0\" contains none of them"},
  };
  for (const auto& [name, refusal] : cases) EXPECT_EQ(nameRefusal(name), refusal) << name;
}

// A link is resolved only when its own name is refused; a refusal names
// what the operator can change.
TEST(PortNames, OneRuleForLinks) {
  char tmpl[] = "/tmp/hbxtq-port-names-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tmpl), 0);
  ASSERT_EQ(mkdir("dev", 0755), 0);
  const std::string byId = dir + "/usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0";
  for (const std::string& link : {byId, std::string("dev/ttyS0"), std::string("dev/ttyS100")})
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0) << link;

  const PortChoice kept = choosePort("./dev/ttyS0");
  EXPECT_EQ(kept.name, "./dev/ttyS0") << "an accepted link is opened as such";
  EXPECT_EQ(kept.resolved, "");
  EXPECT_EQ(kept.refusal, "");
  EXPECT_EQ(kept.via(), "");

  const PortChoice stable = choosePort(byId);
  EXPECT_EQ(stable.resolved, "/dev/null");
  EXPECT_EQ(stable.via(), byId + " is /dev/null");
  EXPECT_EQ(stable.refusal,
            byId +
                " is /dev/null, and the library opens only names that contain /dev/ttyS, "
                "/dev/ttyUSB, /dev/ttyXR, /dev/ttyMSM or /dev/ttyAP; \"/dev/null\" contains "
                "none of them");

  const PortChoice tooLong = choosePort("./dev/ttyS100");
  EXPECT_EQ(tooLong.refusal,
            "the library opens only names of at most 12 characters; \"./dev/ttyS100\" has 13 "
            "(it leads to /dev/null)");
  EXPECT_FALSE(tooLong.missing);

  const PortChoice gone = choosePort(dir + "/usb-Gone-if00-port0");
  EXPECT_TRUE(gone.missing);
  EXPECT_EQ(gone.refusal, "no such device: " + dir +
                              "/usb-Gone-if00-port0 does not exist (is the adapter plugged in?)");

  EXPECT_EQ(chdir(before), 0);
  std::free(before);
  for (const std::string& link : {byId, dir + "/dev/ttyS0", dir + "/dev/ttyS100"})
    EXPECT_EQ(unlink(link.c_str()), 0) << link;
  EXPECT_EQ(rmdir((dir + "/dev").c_str()), 0);
  EXPECT_EQ(rmdir(tmpl), 0);
}

// The adapter pulled out takes its node and its link with it; plugged back,
// the link may lead to another node. The library's own word (the device no
// longer connected) is a hang-up too; the name, when it says more, names it.
TEST(PortWatch, SeesTheNodeGoAndAnotherComeInItsPlace) {
  char tmpl[] = "/tmp/hbxtq-port-watch-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string link = dir + "/ttyS0";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  const PortWatch watch(link);
  EXPECT_EQ(watch.hangUp(), "");
  ASSERT_EQ(unlink(link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(), "port hung up: " + link + " is gone");
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(), "port hung up: " + link + " is now another device");
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(), "") << "the same device again";
  EXPECT_EQ(watch.hangUp(false), "port hung up: " + link) << "the library closed it";
  ASSERT_EQ(unlink(link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(false), "port hung up: " + link + " is gone");
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  // A name that was never there is watched for nothing but the library's word.
  EXPECT_EQ(PortWatch(dir + "/ttyS9").hangUp(), "");
  EXPECT_EQ(PortWatch(dir + "/ttyS9").hangUp(false), "port hung up: " + dir + "/ttyS9");
  EXPECT_EQ(unlink(link.c_str()), 0);
  EXPECT_EQ(rmdir(tmpl), 0);
}

// Readable within `bound`: the program is woken.
bool wakes(const NameChanges& watch, int bound = 5000) {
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

}  // namespace
}  // namespace hbxtq_host
