// When a value is the module's and when the module is silent, fed by hand
// the way a host sees the library: records and documents at their times,
// emergencies, the lines it could not read. The times a value becomes known
// are this test's own copy of the schedule's (passes of 200 ms after the
// version).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "HBXTQ/kit/answers.h"
#include "module_records.h"

namespace DOdaCommon {
namespace kit {
namespace {

using hbxtq_test::answeredRecord;
using hbxtq_test::firstUstgRecord;
using std::chrono::milliseconds;
using std::chrono::seconds;

// ---- Value by value ----------------------------------------------------------

// The module reports 0 where the record starts at 0: DC input lost, no
// battery, an empty battery of no life. Only the schedule tells when the
// 0s are its own.
hbxtqInfo zerosRecord() {
  hbxtqInfo v = hbxtq_test::startRecord();
  v.fwversion = "V1.02\r";
  v.hbx = "1";
  v.temperature = v.maxtemperature = "25.05";
  return v;
}

class ValueByValue : public ::testing::Test {
 protected:
  void SetUp() override {
    answers.connected(t0);
    answers.versionSeen(version);
  }
  // Milliseconds after the version.
  Clock::time_point after(int ms) const { return version + milliseconds(ms); }
  std::vector<std::string> unknownAt(int ms, const hbxtqInfo& values) {
    answers.record(values, after(ms));
    std::vector<std::string> out;
    for (const ValueRow& row : kValues) {
      if (!answers.known(row.id, values)) out.push_back(row.key);
    }
    return out;
  }
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point version = t0 + milliseconds(400);
  ModuleAnswers answers;
};

// USTG, B03 and B22 within 5 passes of the version, the single queries at
// counts 25 to 40; each known once the module answered the USTG after it.
TEST_F(ValueByValue, AZeroIsTheModulesOnceItsQueryIsAnswered) {
  const hbxtqInfo zeros = zerosRecord();
  const std::vector<std::string> single = {"inputlostdelay", "cutoffdelay", "batterylife",
                                           "batteryvoltage"};
  const std::pair<int, std::vector<std::string>> looks[] = {
      {300, {"inputlostdelay", "cutoffdelay", "batterylife", "batteryvoltage", "capacity"}},
      {1999, {"inputlostdelay", "cutoffdelay", "batterylife", "batteryvoltage", "capacity"}},
      {2000, single},
      {6199, single},
      {6200, {"cutoffdelay", "batterylife", "batteryvoltage"}},
      {7200, {"batterylife", "batteryvoltage"}},
      {8200, {"batteryvoltage"}},
      {9200, {}},
  };
  for (const auto& [ms, unknown] : looks) EXPECT_EQ(unknownAt(ms, zeros), unknown) << ms << " ms";
  EXPECT_TRUE(answers.answered(kPollingRound[6]));
  EXPECT_FALSE(answers.roundComplete()) << "the round's own rule waits for the cycle";

  const Readings readings = knownReadings(zeros, answers);
  EXPECT_TRUE(readings[Value::kDcIn].good() && !readings[Value::kDcIn].isSet()) << "DC input lost";
  EXPECT_EQ(readings[Value::kCutOffDelay].worth, Reading::Worth::kOutOfRange)
      << "a delay of 0 is the module's, and none it can mean";
}

// What is no start value is the module's at once; a start value before the
// version is no flag, and nothing is known without a port.
TEST_F(ValueByValue, WhatLeftItsStartValueIsKnownAtOnce) {
  EXPECT_EQ(unknownAt(200, firstUstgRecord()),
            (std::vector<std::string>{"inputlostdelay", "cutoffdelay", "batterylife",
                                      "batteryvoltage", "maxtemperature", "temperature"}));
  const Readings readings = knownReadings(firstUstgRecord(), answers);
  EXPECT_EQ(readings[Value::kCapacity].number, 80);
  EXPECT_FALSE(readings[Value::kInputLostDelay].known());

  ModuleAnswers fresh;
  fresh.connected(t0);
  hbxtqInfo early = hbxtq_test::startRecord();
  early.hbx = "1";  // an accepted setting before the version
  fresh.record(early, t0 + seconds(20));
  for (const ValueRow& row : kValues) EXPECT_FALSE(fresh.known(row.id, early)) << row.key;

  answers.disconnected();
  EXPECT_FALSE(answers.known(Value::kCapacity, answeredRecord())) << "no port, no values";
}

// Neither time alone nor an emergency answers a query: the module's USTG
// answer after it does.
TEST_F(ValueByValue, OnlyAnAnswerAfterTheQueryTellsIt) {
  hbxtqInfo unanswered = zerosRecord();
  unanswered.hbx = "0";
  answers.record(unanswered, after(12000));
  answers.emergency(after(12500));
  for (const PolledQuery& q : kPollingRound) EXPECT_FALSE(answers.answered(q)) << q.command;
  answers.record(zerosRecord(), after(12600));
  for (const PolledQuery& q : kPollingRound) EXPECT_TRUE(answers.answered(q)) << q.command;
}

// A reply the library could not read may have been the query's: counted
// again from it, until the query has come round again and been answered.
// What was known stays known.
TEST_F(ValueByValue, AnUnreadableReplyStartsTheCountAgain) {
  const hbxtqInfo zeros = zerosRecord();
  answers.unreadableReply(after(1000));
  EXPECT_EQ(unknownAt(3199, zeros).back(), "capacity");
  EXPECT_NE(unknownAt(3200, zeros).back(), "capacity");
  EXPECT_EQ(unknownAt(12199, zeros).size(), 4u) << "the single queries come round a cycle later";
  EXPECT_EQ(unknownAt(12200, zeros).size(), 0u);
  answers.unreadableReply(after(13000));
  EXPECT_EQ(unknownAt(13100, zeros).size(), 0u);
}

// A waiting exchange holds the receive thread, and an accepted setting
// starts the cycle over: what is not known yet is counted from its end.
TEST_F(ValueByValue, AnExchangeCountsTheRestAfresh) {
  const hbxtqInfo zeros = zerosRecord();
  EXPECT_EQ(unknownAt(2000, zeros).size(), 4u);
  answers.exchangeDone(after(5000));
  EXPECT_EQ(unknownAt(9200, zeros).size(), 4u);
  EXPECT_EQ(unknownAt(11200, zeros).size(), 3u) << "UVLG, 6.2 s after the exchange";
  EXPECT_EQ(unknownAt(14200, zeros).size(), 0u);
}

// ---- A full round, and silence ----------------------------------------------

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

// A delay set as soon as the version is known: the setter stores the
// module flag, and the record still holds the start's "dcin" 0. Only once
// the next USTG query has cleared that flag is a set flag a reply, so the
// start's 0 never reads as "DC input lost".
TEST_F(Answers, ASettingsFlagIsNoReply) {
  answers.versionSeen(at(1));
  hbxtqInfo afterTheSetting = hbxtq_test::startRecord();
  afterTheSetting.fwversion = "V1.02\r";
  afterTheSetting.hbx = "1";
  afterTheSetting.inputlostdelay = "60";
  const Clock::time_point setAt = at(1) + milliseconds(500);
  answers.exchangeDone(setAt);
  for (const int ms : {0, 100, 600, 1100, 1900}) {
    answers.record(afterTheSetting, setAt + milliseconds(ms));
    EXPECT_FALSE(answers.flagsKnown()) << ms << " ms after the setting";
    EXPECT_FALSE(answers.known(Value::kDcIn, afterTheSetting)) << ms << " ms after the setting";
  }
  answers.record(firstUstgRecord(), setAt + milliseconds(2000));
  EXPECT_TRUE(answers.flagsKnown()) << "the USTG reply after it";
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
