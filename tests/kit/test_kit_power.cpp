// The power's story as a host tells it from the kit: looks judged by
// ModuleAnswers and fed as knownReadings, emergencies by their text. The
// announcements' stories, second by second, are the driver's
// (NutUpsState.PowerStories, through the same PowerState).
#include <gtest/gtest.h>

#include "HBXTQ/kit/answers.h"
#include "HBXTQ/kit/power.h"
#include "module_records.h"

namespace DOdaCommon {
namespace kit {
namespace {

using hbxtq_test::answeredRecord;
using std::chrono::milliseconds;

class Power : public ::testing::Test {
 protected:
  void SetUp() override { answers.connected(t0); }
  Clock::time_point at(double s) const { return t0 + milliseconds(static_cast<long>(s * 1000)); }
  // A look at the record, as a host makes it once a second.
  void look(const hbxtqInfo& values, double s) {
    answers.record(values, at(s));
    power.values(knownReadings(values, answers), at(s));
  }
  int runtime(double s) const { return power.figures(at(s)).runtime; }
  const Clock::time_point t0 = Clock::now();
  ModuleAnswers answers;
  PowerState power{60};  // the host needs 60 s to shut down
};

// Right after connecting the record says DC input lost, delays 0, capacity
// 0: none of it the module's, so no outage and no "0 s left".
TEST_F(Power, StartValuesAreNoOutage) {
  look(hbxtq_test::startRecord(), 0.2);
  EXPECT_FALSE(power.known());
  EXPECT_FALSE(power.flagKnown()) << "the record's \"dcin\" 0 is no flag of the module's";
  EXPECT_FALSE(power.onBattery());
  EXPECT_EQ(runtime(0.2), -1);
  EXPECT_EQ(power.charge().agreed(), -1);

  look(hbxtq_test::firstUstgRecord(), 1.2);
  EXPECT_TRUE(power.known());
  EXPECT_TRUE(power.flagKnown());
  EXPECT_FALSE(power.onBattery());
  EXPECT_EQ(runtime(1.2), -1) << "the delays are not the module's yet";
  look(answeredRecord(), 8);
  EXPECT_EQ(runtime(8), 125) << "on line: the whole ride-through";
  EXPECT_FALSE(power.figures(at(8)).low);
}

// A host that starts during an outage cannot know when it began: the
// trigger may come at any moment, so the cut-off delay alone is left, until
// the trigger counts it down.
TEST_F(Power, AStartDuringAnOutageLeavesTheCutOffDelay) {
  look(answeredRecord("0"), 1.2);
  EXPECT_TRUE(power.onBattery());
  EXPECT_EQ(runtime(1.2), 5);
  EXPECT_TRUE(power.figures(at(1.2)).low);
  EXPECT_EQ(runtime(30), 5);
  power.emergency(emergencyByCode(kEmergencyCutOff)->text, at(31));
  EXPECT_TRUE(power.cutOff());
  EXPECT_EQ(runtime(33.5), 2);
  EXPECT_EQ(power.figures(at(33.5)).timerShutdown, 2);
  power.emergency(emergencyByCode(kEmergencyInputBack)->text, at(34));
  EXPECT_FALSE(power.onBattery());
  EXPECT_FALSE(power.cutOff());
  EXPECT_EQ(runtime(34), 125);
}

// A loss announced counts from the announcement; a delay the module
// accepted counts at once; an emergency of no power effect changes nothing.
TEST_F(Power, ALossCountsFromItsAnnouncement) {
  look(answeredRecord(), 8);
  power.emergency(emergencyByCode(kEmergencyOverTemperature)->text, at(9));
  EXPECT_EQ(runtime(9), 125);
  power.emergency(emergencyByCode(kEmergencyInputLost)->text, at(10));
  EXPECT_TRUE(power.onBattery());
  look(answeredRecord("0"), 10.8);
  EXPECT_EQ(runtime(20.5), 114);
  power.cutOffDelaySet(10);
  EXPECT_EQ(runtime(20.5), 119);
  power.inputLostDelaySet(400);  // out of range: the module keeps its own
  EXPECT_EQ(runtime(20.5), 119);
}

// The adapter out for ten seconds, and the DC input lost while it was: at
// the return the loss can be no later than the last look that showed the
// input, so the time left counts from there, never from the return. So for
// a host that tells PowerState of the new connection (the delays are read
// again: no runtime and low meanwhile) and for one that does not.
TEST_F(Power, AReturnIntoAnOutageCountsFromTheLastLookOfTheInput) {
  for (const bool toldOfTheConnection : {true, false}) {
    SCOPED_TRACE(toldOfTheConnection ? "told of the new connection" : "not told");
    answers = ModuleAnswers();
    power = PowerState(60);
    answers.connected(t0);
    for (int s = 1; s <= 5; ++s) look(answeredRecord(), s);
    answers.disconnected();  // unplugged at 5.5, the input lost at 6: unseen
    const double truthAt24 = 6 + 125 - 24.0;

    answers.connected(at(15));
    if (toldOfTheConnection) power.connected();
    look(hbxtq_test::startRecord(), 15.2);
    hbxtqInfo lost = hbxtq_test::firstUstgRecord();
    lost.dcin = "0";
    look(lost, 16.5);
    EXPECT_TRUE(power.onBattery());
    EXPECT_TRUE(power.figures(at(16.5)).low || !toldOfTheConnection)
        << "on battery before the delays are read: low";
    if (toldOfTheConnection) {
      EXPECT_EQ(runtime(16.5), -1) << "the delays are to be read again";
    }
    look(answeredRecord("0"), 24);
    EXPECT_EQ(runtime(24), 106) << "counted from the look at 5";
    EXPECT_LE(runtime(24), truthAt24);
  }
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
