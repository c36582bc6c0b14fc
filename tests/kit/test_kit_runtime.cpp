// When the output goes off, as the driver tells upsmon (battery.runtime,
// ups.timer.shutdown and LB from the runtime) and any host counts it down,
// second by second through the stories an outage can tell; and which
// capacity readings count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HBXTQ/kit/runtime.h"

namespace DOdaCommon {
namespace kit {
namespace {

using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::now();
Clock::time_point at(double seconds) {
  return t0 + milliseconds(static_cast<long>(seconds * 1000));
}

// ---- The capacity readings ------------------------------------------------

struct Reading {
  double at;
  int percent;
  // It is -1 while no readings have agreed yet.
  int agreed;  // expected after it
};

TEST(ChargeReadings, AFallCountsOnlyWhenReadingsApartAgree) {
  const struct {
    const char* story;
    std::vector<Reading> readings;
  } cases[] = {
      {"the first readings agree on nothing until they span 1.5 s",
       {{0, 80, -1}, {1.1, 80, -1}, {2.2, 80, 80}}},
      {"one reading of 0 (B22:ZZZZ) between good ones",
       {{0, 80, -1}, {2, 80, 80}, {3.1, 0, 80}, {4.2, 80, 80}, {5.3, 80, 80}}},
      {"one bad reading seen by two looks 1 s apart",
       {{0, 80, -1}, {2, 80, 80}, {3, 0, 80}, {4, 0, 80}, {5, 80, 80}}},
      {"a real fall to 0: the second answer 1.5 s later agrees",
       {{0, 80, -1}, {2, 80, 80}, {3, 0, 80}, {4, 0, 80}, {5, 0, 0}}},
      {"a steady fall is followed two readings late",
       {{0, 50, -1}, {2, 50, 50}, {3, 49, 50}, {4, 48, 50}, {5, 47, 49}, {6, 46, 48}}},
      {"a rise counts at once", {{0, 20, -1}, {2, 20, 20}, {3, 21, 21}, {4, 22, 22}}},
      {"a value out of range is no reading", {{0, 80, -1}, {2, 80, 80}, {3, 101, 80}, {4, -1, 80}}},
  };
  // Each story gets its own ChargeReadings, as the agreed value depends on earlier readings. In
  // the steady fall, seconds 3 to 5 read 49, 48 and 47: they span 2 s, more than the 1.5 s needed,
  // and the highest of them is what they agree on, so 49 replaces 50.
  for (const auto& c : cases) {
    ChargeReadings charge;
    for (const Reading& r : c.readings) {
      charge.reading(r.percent, at(r.at));
      EXPECT_EQ(charge.agreed(), r.agreed) << c.story << ", second " << r.at;
    }
  }
}

// A rise has to be repeated before rising() reports it: the lone 100 is followed by 60 and
// dropped, while 61 at seconds 8, 9 and 10 spans 2 s. The checks at 129 and 131 lie on either side
// of 130, two minutes after second 10.
TEST(ChargeReadings, ChargingShowsOnlyARiseReadingsAgreeOn) {
  ChargeReadings charge;
  for (double s = 0; s <= 4; s += 1) charge.reading(60, at(s));
  charge.reading(100, at(5));  // one high reading is no charge
  charge.reading(60, at(6));
  charge.reading(60, at(7));
  EXPECT_FALSE(charge.rising(at(7)));
  for (double s = 8; s <= 10; s += 1) charge.reading(61, at(s));
  EXPECT_TRUE(charge.rising(at(10)));
  EXPECT_TRUE(charge.rising(at(129)));
  EXPECT_FALSE(charge.rising(at(131)));  // nothing rose for two minutes
}

TEST(ChargeReadings, TimeToEmptyFromTheStepsOfTheFall) {
  ChargeReadings charge;
  for (double s = 0; s <= 2; s += 1) charge.reading(40, at(s));
  EXPECT_FALSE(charge.emptyIn(at(0), at(2)));
  // 2 % a second from 40 at second 3: empty near second 23.
  for (int s = 3; s <= 10; ++s) charge.reading(40 - 2 * (s - 3), at(s));
  // The last reading is 26 % at second 10, and 26 / 2 = 13 s more gives second 23. The result
  // counts from the second argument, so 10 is added before comparing.
  const auto empty = charge.emptyIn(at(0), at(10));
  ASSERT_TRUE(empty);
  EXPECT_NEAR(10 + *empty, 23, 2.5);
  EXPECT_LE(10 + *empty, 23);  // never later than the readings say
  // Steps before the loss do not count.
  EXPECT_FALSE(charge.emptyIn(at(9.5), at(10)));
}

// ---- The runtime --------------------------------------------------------

struct Step {
  double at;
  enum What { look, emsd0, emsd5, emsd6, onlyAsk } what;
  bool flagPresent;  // look: the DC-input flag
  bool onBattery;    // the driver's verdict after the step
  int runtime;       // expected
  // Seconds until the output goes off once EMSD5 has come, else -1.
  int timer;
  bool low;
};

// Low is expected as soon as the runtime is down to this, equality included. Figures are cut to
// whole seconds: 34.5 s after a loss, 125 - 34.5 = 90.5 shows as 90 and is already low.
constexpr int kMargin = 90;

// One model lives through the whole story, so the order of the steps matters. The ride-through is
// inputLost + cutOff, 125 s by default; an inputLost of 0 or less leaves the delays unset.
void play(const char* story, std::vector<Step> steps, int inputLost = 120, int cutOff = 5) {
  RuntimeModel model(kMargin);
  // It stays without readings, so the delays alone decide the figures.
  ChargeReadings charge;
  if (inputLost > 0) model.delays(inputLost, cutOff);
  for (const Step& s : steps) {
    switch (s.what) {
      case Step::look:
        model.flag(s.flagPresent, at(s.at));
        break;
      case Step::emsd0:
        model.lossAnnounced(at(s.at));
        break;
      case Step::emsd5:
        model.cutOffTriggered(at(s.at));
        break;
      case Step::emsd6:
        model.powerBack(at(s.at));
        break;
      case Step::onlyAsk:
        break;
    }
    const RuntimeModel::Figures f = model.at(at(s.at), s.onBattery, charge);
    const std::string where = std::string(story) + ", second " + std::to_string(s.at);
    EXPECT_EQ(f.runtime, s.runtime) << where;
    EXPECT_EQ(f.timerShutdown, s.timer) << where;
    EXPECT_EQ(f.low, s.low) << where;
  }
}

TEST(Runtime, OutagesAtTheModulesDefaultDelays) {
  play("a long outage: LB 35 s after the loss, 90 s before the output goes off",
       {{0, Step::look, true, false, 125, -1, false},
        {10, Step::emsd0, false, true, 125, -1, false},
        {11, Step::look, false, true, 124, -1, false},
        {44, Step::onlyAsk, false, true, 91, -1, false},
        {44.5, Step::onlyAsk, false, true, 90, -1, true},
        {130, Step::emsd5, false, true, 5, 5, true},
        {132.5, Step::onlyAsk, false, true, 2, 2, true},
        {140, Step::onlyAsk, false, true, 0, 0, true}});
  play("a 15 s outage raises no LB; the input back gives the whole ride-through",
       {{0, Step::look, true, false, 125, -1, false},
        {10, Step::emsd0, false, true, 125, -1, false},
        {25, Step::onlyAsk, false, true, 110, -1, false},
        {25.2, Step::emsd6, true, false, 125, -1, false},
        {40, Step::emsd0, false, true, 125, -1, false}});
  // EMSD0 half a second after the flag does not restart the count: 125 - 0.5 shows as 124, and 30
  // s after the flag 95 are left.
  play("the flag before EMSD0: the flag's look is the loss",
       {{0, Step::look, true, false, 125, -1, false},
        {1, Step::look, false, true, 125, -1, false},
        {1.5, Step::emsd0, false, true, 124, -1, false},
        {31, Step::look, false, true, 95, -1, false},
        {40, Step::emsd6, true, false, 125, -1, false},
        {41, Step::look, false, true, 125, -1, false}});
  // A flag still present at second 2 does not cancel the announced loss while the driver says on
  // battery, so the count goes on at 124. At second 11 the verdict is on line and the whole 125
  // returns, even before EMSD6.
  play("a loss the flag never confirms, and the driver's verdict back on line",
       {{0, Step::look, true, false, 125, -1, false},
        {1, Step::emsd0, false, true, 125, -1, false},
        {2, Step::look, true, true, 124, -1, false},
        {11, Step::look, true, false, 125, -1, false},
        {11, Step::emsd6, true, false, 125, -1, false},
        {29, Step::look, true, false, 125, -1, false},
        {30, Step::look, false, true, 125, -1, false}});
}

TEST(Runtime, WhereTheLossCannotBeKnownTheCutOffMayComeAtOnce) {
  // No earlier look saw the input, so the time already spent is unknown: the figure stays at the
  // cut-off delay of 5 for the whole minute, and only EMSD5 starts a countdown.
  play("a driver started during an outage", {{0, Step::look, false, true, 5, -1, true},
                                             {60, Step::look, false, true, 5, -1, true},
                                             {61, Step::emsd5, false, true, 5, 5, true},
                                             {64, Step::onlyAsk, false, true, 2, 2, true}});
  // With looks a second apart, the loss is dated at the look that misses the input. After a gap of
  // 60 s it may be nearly that old, so the earliest moment is taken: 125 - 60 = 65.
  play("the loss fell in a gap of the looks (the port was away): counted from the last look",
       {{0, Step::look, true, false, 125, -1, false}, {60, Step::look, false, true, 65, -1, true}});
  play("the trigger without a loss seen", {{0, Step::emsd5, false, true, 5, 5, true}});
  play("delays not known yet: no runtime, and on battery LB (the DC-in lost delay may be 3 s)",
       {{0, Step::look, true, false, -1, -1, false}, {1, Step::emsd0, false, true, -1, -1, true}},
       -1);
}

// A clock that went back (a host passing another clock than the steady
// one): no time passed, never more than the ride-through or the cut-off
// delay.
TEST(Runtime, ATimeThatGoesBackCountsAsNoTimePassed) {
  // Second 40 lies 60 s before the loss; counted as it is, that would give 185 instead of 125.
  play("asked before the loss and the trigger it knows of",
       {{100, Step::emsd0, false, true, 125, -1, false},
        {40, Step::onlyAsk, false, true, 125, -1, false},
        {130, Step::emsd5, false, true, 5, 5, true},
        {20, Step::onlyAsk, false, true, 5, 5, true}});
}

TEST(Runtime, DelaysTheOperatorSet) {
  // 30 + 10 = 40 is under the margin of 90, so low is already set on line.
  play("a ride-through shorter than the margin: LB as soon as it is on battery",
       {{0, Step::look, true, false, 40, -1, true}, {5, Step::emsd0, false, true, 40, -1, true}},
       30, 10);
  play("the longest delays",
       {{0, Step::look, true, false, 370, -1, false},
        {1, Step::emsd0, false, true, 370, -1, false},
        {281, Step::onlyAsk, false, true, 90, -1, true}},
       360, 10);
}

TEST(Runtime, ABatteryThatEmptiesFirstShortensTheRuntime) {
  RuntimeModel model(kMargin);
  model.delays(120, 5);
  ChargeReadings charge;
  for (double s = 0; s <= 2; s += 1) charge.reading(40, at(s));
  model.flag(true, at(2));
  model.lossAnnounced(at(3));
  // 1 % a second: empty about 40 s after the loss, long before the trigger.
  for (int s = 4; s <= 12; ++s) charge.reading(40 - (s - 3), at(s));
  // Nine seconds after the loss the delays alone would leave 125 - 9 = 116 s. The charge is at 31
  // % and falls 1 % a second, so the smaller figure, about 31 s, wins; the bounds below let it be
  // early but not late.
  const RuntimeModel::Figures f = model.at(at(12), true, charge);
  EXPECT_GE(f.runtime, 25);
  EXPECT_LE(f.runtime, 31);
  EXPECT_TRUE(f.low);
  EXPECT_EQ(f.timerShutdown, -1);
  // On line the battery's fall is no runtime.
  EXPECT_EQ(model.at(at(12), false, charge).runtime, 125);
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
