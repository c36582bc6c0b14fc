// The connection's lifecycle, as a host drives it: every state reached by
// the host's own inputs, every event tried in it, against the one table;
// then the rules that hold across the transitions (a new connection knows
// nothing of the last, the back-off, the name that comes back, the limits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HBXTQ/kit/connection.h"
#include "module_records.h"

namespace DOdaCommon {
namespace kit {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kPort[] = "./dev/ttyS0";

NameLook device(dev_t rdev) {
  NameLook look;
  look.present = true;
  look.rdev = rdev;
  look.ino = rdev;
  return look;
}
const NameLook kGone{};

const char* nameOf(Link state) {
  static const char* const kNames[] = {"closed", "opening", "answering",
                                       "known",  "lost",    "waiting"};
  return kNames[static_cast<int>(state)];
}

class Lifecycle : public ::testing::Test {
 protected:
  Clock::time_point at(double s) const { return t0 + milliseconds(static_cast<long>(s * 1000)); }

  // The host's way into `state`, from a fresh machine at t0.
  void reach(Link state) {
    if (state == Link::kClosed) return;
    c.start(at(0));
    if (state == Link::kOpening) return;
    if (state == Link::kWaiting) {
      c.openFailed("cannot open", kGone, at(0));
      return;
    }
    c.opened(device(1), at(0));
    if (state == Link::kAnswering) return;
    if (state == Link::kKnown) {
      c.versionSeen(at(0.5));
      c.document(hbxtq_test::answeredRecord(), at(11));  // a whole cycle after the version
      return;
    }
    c.hungUp("port hung up", at(1));  // kLost
  }

  // The host's input that makes `event`, at `s`.
  Connection::Step apply(LinkEvent event, double s) {
    switch (event) {
      case LinkEvent::kStart:
        return c.start(at(s));
      case LinkEvent::kOpened:
        return c.opened(device(2), at(s));
      case LinkEvent::kOpenFailed:
        return c.openFailed("cannot open", kGone, at(s));
      case LinkEvent::kAllKnown:
        c.versionSeen(at(s));
        return c.document(hbxtq_test::answeredRecord(), at(s + 11));
      case LinkEvent::kHungUp:
        return c.hungUp("port hung up", at(s));
      case LinkEvent::kSilent:
        return c.silent("no answer", at(s));
      case LinkEvent::kDropped:
        return c.dropped(at(s));
      case LinkEvent::kWaitOver:
        return c.tick(at(s + 1));
      case LinkEvent::kNameBack:
        return c.name(kPort, device(1), at(s));  // the device opened, back
      case LinkEvent::kStop:
        return c.stop(at(s));
    }
    return {};
  }

  const Clock::time_point t0 = Clock::now();
  Connection c;
};

// Each state, each event: the table's row, or nothing at all.
TEST_F(Lifecycle, EveryStateAndEventAsTheTableSays) {
  const Link states[] = {Link::kClosed, Link::kOpening, Link::kAnswering,
                         Link::kKnown,  Link::kLost,    Link::kWaiting};
  const LinkEvent events[] = {LinkEvent::kStart,    LinkEvent::kOpened,   LinkEvent::kOpenFailed,
                              LinkEvent::kAllKnown, LinkEvent::kHungUp,   LinkEvent::kSilent,
                              LinkEvent::kDropped,  LinkEvent::kWaitOver, LinkEvent::kNameBack,
                              LinkEvent::kStop};
  int rowsSeen = 0;
  for (const Link from : states) {
    for (const LinkEvent event : events) {
      c = Connection();
      reach(from);
      ASSERT_EQ(c.state(), from) << nameOf(from);
      const LinkAction before = c.action();
      const LinkTransition* row = linkTransition(from, event);
      const Connection::Step step = apply(event, 2);
      const std::string where =
          std::string(nameOf(from)) + ", event " + std::to_string(static_cast<int>(event));
      if (row == nullptr) {
        EXPECT_EQ(c.state(), from) << where << ": no row, no change";
        EXPECT_EQ(c.action(), before) << where;
        continue;
      }
      ++rowsSeen;
      EXPECT_EQ(step.from, from) << where;
      EXPECT_EQ(step.to, row->to) << where;
      EXPECT_EQ(c.state(), row->to) << where;
      EXPECT_EQ(c.action(), row->action) << where;
      EXPECT_EQ(c.connected(), row->to == Link::kAnswering || row->to == Link::kKnown) << where;
    }
  }
  EXPECT_EQ(rowsSeen, static_cast<int>(std::size(kLinkTransitions))) << "every row reached";
}

// A new connection is a new device object: nothing the last one heard counts.
TEST_F(Lifecycle, ANewConnectionKnowsNothingOfTheLast) {
  reach(Link::kKnown);
  EXPECT_EQ(c.number(), 1u);
  EXPECT_TRUE(c.answers().roundComplete());
  c.hungUp("port hung up", at(12));
  EXPECT_FALSE(c.answers().connected()) << "lost: nothing is the module's";
  c.dropped(at(12.2));
  c.tick(at(13.2));  // the first back-off, 1 s
  ASSERT_EQ(c.state(), Link::kOpening);
  c.opened(device(1), at(13.3));
  EXPECT_EQ(c.number(), 2u);
  EXPECT_FALSE(c.answers().versionKnown());
  EXPECT_FALSE(c.answers().roundComplete());
  EXPECT_FALSE(c.answers().known(Value::kDcIn, hbxtq_test::answeredRecord()))
      << "the flags are this connection's to read again";
}

// 1 s doubling to 30 s while nothing answers; the first answer starts it
// over and says that the module is back, once.
TEST_F(Lifecycle, BacksOffUntilTheModuleAnswers) {
  c.start(at(0));
  std::vector<long> waits;
  double now = 0;
  for (int i = 0; i < 7; ++i) {
    c.openFailed("cannot open", kGone, at(now));
    waits.push_back(static_cast<long>(c.wait().count()));
    EXPECT_EQ(c.due(), c.waitUntil());
    now += static_cast<double>(c.wait().count());
    EXPECT_EQ(c.tick(at(now - 0.1)).to, Link::kWaiting) << "not before the wait is over";
    EXPECT_EQ(c.tick(at(now)).to, Link::kOpening);
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
  ASSERT_TRUE(c.awaySince());
  EXPECT_EQ(*c.awaySince(), at(0)) << "away since the first failure";

  c = Connection();
  c.start(at(0));
  c.openFailed("cannot open", kGone, at(0));
  c.tick(at(1));
  c.opened(device(1), at(1));
  const Connection::Step first = c.versionSeen(at(2));
  EXPECT_TRUE(first.back) << "heard after a failed open: back";
  EXPECT_FALSE(c.versionSeen(at(3)).back);
  EXPECT_FALSE(c.awaySince());
  c.hungUp("port hung up", at(4));
  c.dropped(at(4));
  EXPECT_EQ(c.wait(), seconds(1)) << "the answer started the back-off over";
}

// Waiting, the name coming back ends the wait at once; a name that stays
// as it was (a port there but refusing) waits the back-off out.
TEST_F(Lifecycle, TheNameComingBackEndsTheWait) {
  struct Case {
    const char* story;
    NameLook atFailure;
    NameLook later;
    Link then;
  };
  const Case cases[] = {
      {"unplugged, plugged back", kGone, device(7), Link::kOpening},
      {"a link now leading to another terminal", device(6), device(7), Link::kOpening},
      {"there all along, refusing", device(6), device(6), Link::kWaiting},
      {"still gone", kGone, kGone, Link::kWaiting},
  };
  for (const Case& k : cases) {
    c = Connection();
    c.start(at(0));
    for (int i = 0; i < 6; ++i) {  // a back-off of 30 s by now
      c.openFailed("cannot open", k.atFailure, at(i * 40));
      c.tick(at(i * 40 + 35));
    }
    c.openFailed("cannot open", k.atFailure, at(300));
    ASSERT_EQ(c.wait(), seconds(30)) << k.story;
    EXPECT_EQ(c.name(kPort, k.later, at(301)).to, k.then) << k.story;
    EXPECT_EQ(c.action(), k.then == Link::kOpening ? LinkAction::kOpen : LinkAction::kNone)
        << k.story;
  }

  // The name gone while the port is open: lost; plugged back: open again at once.
  c = Connection();
  c.start(at(0));
  c.opened(device(1), at(0));
  EXPECT_EQ(c.name(kPort, device(1), at(1)).to, Link::kAnswering) << "the same device";
  EXPECT_EQ(c.name(kPort, kGone, at(2)).to, Link::kLost);
  EXPECT_EQ(c.why(), std::string("port hung up: ") + kPort + " is gone");
  c.dropped(at(2.2));
  EXPECT_EQ(c.name(kPort, device(1), at(5)).to, Link::kOpening) << "back, even as the same device";
}

// Silence: the first answer may take a while (the version comes first);
// after it, nothing heard for the limit. Documents keep the connection.
TEST_F(Lifecycle, SilenceByTheHostsLimits) {
  Connection::Limits limits;
  limits.firstAnswerWithin = seconds(20);
  limits.silentAfter = seconds(15);
  c = Connection(limits);
  c.start(at(0));
  c.opened(device(1), at(0));
  EXPECT_EQ(c.due(), at(20));
  EXPECT_EQ(c.tick(at(19.9)).to, Link::kAnswering);
  c.versionSeen(at(5));
  EXPECT_EQ(c.due(), at(20)) << "heard at 5, 15 s after";
  c.document(hbxtq_test::firstUstgRecord(), at(12));
  EXPECT_EQ(c.tick(at(26.9)).to, Link::kAnswering);
  EXPECT_EQ(c.tick(at(27)).to, Link::kLost);
  EXPECT_EQ(c.why(), "module silent: no answer for 15 s");
  EXPECT_TRUE(c.lostToSilence());
  EXPECT_EQ(c.action(), LinkAction::kDrop);
  EXPECT_EQ(c.due(), Clock::time_point::max()) << "the host drops the device first";
  // What a lost connection is handed no longer counts.
  EXPECT_FALSE(c.document(hbxtq_test::answeredRecord(), at(27.1)).changed());
  EXPECT_FALSE(c.answers().connected());
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
