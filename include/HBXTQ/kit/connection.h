// The life of a host with its port, written once: every host of the module
// (the NUT driver, the monitor, a kiosk) opens the port, hears the module,
// loses it (a hang-up, a silence, the name gone), waits and opens it again.
// Each writing that loop anew got it wrong in its own way: values of the
// last connection served as the new module's, a back-off waited out while
// the adapter was plugged back in, a silence judged from a connection
// already closed. This machine says, from the time and what the library and
// the port's name said, what the host does next and what is known; the host
// does it (opens the device, drops it) and keeps only its own output.
//
//   closed ──start──> opening ──opened──> answering ──every value in──> known
//                        │                    │                           │
//                   open failed        hung up, silent, name gone  (the same)
//                        v                    v                           │
//                     waiting <──dropped── lost <─────────────────────────┘
//                        │
//                        └──the back-off over, or the name back──> opening
//
// Two rules hold across every transition: a new connection is a new device
// object, whose values are none of the last one's (number() tells the
// connections apart, and the answers start afresh); and the host learns in
// the same step that the module came back after a loss (Step::back).
//
// Pure: every call takes the time; the name's looks come from lookAtName
// (HBXTQ/kit/port_watch.h). Part of the host kit (HBXTQ/kit.h): inline only.
// Not thread-safe: one thread of the host feeds it.
#ifndef HBXTQ_KIT_CONNECTION_H
#define HBXTQ_KIT_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/kit/answers.h"
#include "HBXTQ/kit/backoff.h"
#include "HBXTQ/kit/clock.h"
#include "HBXTQ/kit/port_watch.h"

namespace DOdaCommon {
namespace kit {

enum class Link {
  kClosed,     // not started, or stopped
  kOpening,    // the host is to open the port (a new device object)
  kAnswering,  // the port is open: values coming in
  kKnown,      // every value is the module's (ModuleAnswers::roundComplete)
  kLost,       // hung up, silent or the name gone: the host is to drop the device
  kWaiting,    // the back-off, cut short when the name comes back
};

// What the host does now.
enum class LinkAction {
  kNone,
  kOpen,  // DOdaUPSGetDevice, then opened() or openFailed()
  kDrop,  // DOdaUPSDelDevice, then dropped()
};

enum class LinkEvent {
  kStart,
  kOpened,
  kOpenFailed,
  kAllKnown,
  kHungUp,  // the library's word, or the name gone or leading elsewhere
  kSilent,  // nothing heard within the limit, or the host's own verdict
  kDropped,
  kWaitOver,
  kNameBack,
  kStop,
};

struct LinkTransition {
  Link from;
  LinkEvent event;
  Link to;
  LinkAction action;  // what the host does on entering `to`
};

// Every transition; an event not listed for a state changes nothing.
inline constexpr LinkTransition kLinkTransitions[] = {
    // from            on                       to                the host then
    {Link::kClosed, LinkEvent::kStart, Link::kOpening, LinkAction::kOpen},
    {Link::kOpening, LinkEvent::kOpened, Link::kAnswering, LinkAction::kNone},
    {Link::kOpening, LinkEvent::kOpenFailed, Link::kWaiting, LinkAction::kNone},
    {Link::kAnswering, LinkEvent::kAllKnown, Link::kKnown, LinkAction::kNone},
    {Link::kAnswering, LinkEvent::kHungUp, Link::kLost, LinkAction::kDrop},
    {Link::kAnswering, LinkEvent::kSilent, Link::kLost, LinkAction::kDrop},
    {Link::kKnown, LinkEvent::kHungUp, Link::kLost, LinkAction::kDrop},
    {Link::kKnown, LinkEvent::kSilent, Link::kLost, LinkAction::kDrop},
    {Link::kLost, LinkEvent::kDropped, Link::kWaiting, LinkAction::kNone},
    {Link::kWaiting, LinkEvent::kWaitOver, Link::kOpening, LinkAction::kOpen},
    {Link::kWaiting, LinkEvent::kNameBack, Link::kOpening, LinkAction::kOpen},
    {Link::kOpening, LinkEvent::kStop, Link::kClosed, LinkAction::kNone},
    {Link::kAnswering, LinkEvent::kStop, Link::kClosed, LinkAction::kDrop},
    {Link::kKnown, LinkEvent::kStop, Link::kClosed, LinkAction::kDrop},
    {Link::kLost, LinkEvent::kStop, Link::kClosed, LinkAction::kDrop},
    {Link::kWaiting, LinkEvent::kStop, Link::kClosed, LinkAction::kNone},
};

inline const LinkTransition* linkTransition(Link from, LinkEvent event) {
  for (const LinkTransition& row : kLinkTransitions) {
    if (row.from == from && row.event == event) return &row;
  }
  return nullptr;
}

class Connection {
 public:
  // How long the module may say nothing before it counts as silent: before
  // its first answer (the version's start-up comes first) and after it.
  struct Limits {
    Clock::duration firstAnswerWithin = kPollingCycle;
    Clock::duration silentAfter = kPollingCycle;
  };

  // What one input did.
  struct Step {
    Link from = Link::kClosed;
    Link to = Link::kClosed;
    // The module went away with this step: a loss, or a failed open, since
    // it was last heard (the first of an outage's steps).
    bool gone = false;
    // The module was heard for the first time since it went away, after `away`.
    bool back = false;
    Clock::duration away{};
    bool changed() const { return from != to || gone || back; }
  };

  Connection() = default;
  explicit Connection(Limits limits) : limits_(limits) {}

  // ---- The host's own word ------------------------------------------------
  Step start(Clock::time_point now) { return fire(LinkEvent::kStart, now); }
  Step stop(Clock::time_point now) { return fire(LinkEvent::kStop, now); }
  // DOdaUPSGetDevice returned a connected device (a new device object);
  // `name` as lookAtName saw the port's name then.
  Step opened(const NameLook& name, Clock::time_point now) {
    name_ = name;
    return fire(LinkEvent::kOpened, now);
  }
  // It did not; `why` is the host's reason (whyNotOpened, say), `name` the
  // name's look at that moment.
  Step openFailed(const std::string& why, const NameLook& name, Clock::time_point now) {
    name_ = name;
    why_ = why;
    return fire(LinkEvent::kOpenFailed, now);
  }
  // DOdaUPSDelDevice has returned: the device is gone.
  Step dropped(Clock::time_point now) {
    if (action_ == LinkAction::kDrop) action_ = LinkAction::kNone;
    return fire(LinkEvent::kDropped, now);
  }
  // The library said the port hung up (getSerialStatus false), or the host
  // found the module gone its own way (a silence by its own rule).
  Step hungUp(const std::string& why, Clock::time_point now) {
    return lose(LinkEvent::kHungUp, why, now);
  }
  Step silent(const std::string& why, Clock::time_point now) {
    return lose(LinkEvent::kSilent, why, now);
  }
  // What the port's name says now: gone or another device while the port is
  // open is a hang-up; back (there again, or another device than the last
  // look showed) while waiting ends the wait.
  Step name(const std::string& port, const NameLook& look, Clock::time_point now) {
    const NameLook before = name_;
    if (connected()) {
      const std::string change = nameChange(port, before, look);
      if (change.empty()) return Step{state_, state_};
      const Step step = hungUp(change, now);
      name_ = look;  // gone or elsewhere: its return is news
      return step;
    }
    name_ = look;
    if (state_ != Link::kWaiting || !look.present || before.sameDevice(look))
      return Step{state_, state_};
    return fire(LinkEvent::kNameBack, now);
  }
  // The time: the silence limit, the end of the wait.
  Step tick(Clock::time_point now) {
    if (connected() && answers_.silentFor(silenceLimit(), now)) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silenceLimit());
      return lose(LinkEvent::kSilent,
                  "module silent: no answer for " + std::to_string(seconds.count()) + " s", now);
    }
    if (state_ == Link::kWaiting && now >= waitUntil_) return fire(LinkEvent::kWaitOver, now);
    return Step{state_, state_};
  }

  // ---- What the library handed over (ModuleAnswers, HBXTQ/kit/answers.h) --
  Step versionSeen(Clock::time_point now) {
    return heard([&] { answers_.versionSeen(now); }, now);
  }
  Step document(const hbxtqInfo& values, Clock::time_point now) {
    return heard([&] { answers_.document(values, now); }, now);
  }
  Step record(const hbxtqInfo& values, Clock::time_point now) {
    return heard([&] { answers_.record(values, now); }, now);
  }
  Step emergency(Clock::time_point now) {
    return heard([&] { answers_.emergency(now); }, now);
  }
  void unreadableReply(Clock::time_point now) { answers_.unreadableReply(now); }
  void exchangeDone(Clock::time_point now) { answers_.exchangeDone(now); }

  // ---- What that tells ----------------------------------------------------
  Link state() const { return state_; }
  // What the host does now; kNone once it has.
  LinkAction action() const { return action_; }
  // The port is open (the device exists and counts).
  bool connected() const { return state_ == Link::kAnswering || state_ == Link::kKnown; }
  // Which connection the values are of: 1 for the first open, one more for
  // each; 0 before. What a host holds of another number is the past.
  uint32_t number() const { return number_; }
  const ModuleAnswers& answers() const { return answers_; }
  // What the last connection lost had heard, as it was at the loss: for a
  // host that shows the past as the past (a state "as last heard").
  const ModuleAnswers& answersWhenLost() const { return lostAnswers_; }
  // Why the port was lost or did not open ("" before).
  const std::string& why() const { return why_; }
  // The last loss was a silence (the module quiet on a port still there),
  // not a hang-up.
  bool lostToSilence() const { return lostToSilence_; }
  // The back-off the next wait will be (a loss says it before the drop).
  std::chrono::seconds nextWait() const { return backoff_.peek(); }
  // Waiting: how long, and until when.
  std::chrono::seconds wait() const { return wait_; }
  Clock::time_point waitUntil() const { return waitUntil_; }
  // Since when the module is away (the loss, or the first failed open), while it is.
  std::optional<Clock::time_point> awaySince() const { return awaySince_; }
  // When tick() may next change something with nothing else happening: the
  // silence limit, the end of the wait; max otherwise.
  Clock::time_point due() const {
    if (connected()) return answers_.lastHeard() + silenceLimit();
    if (state_ == Link::kWaiting) return waitUntil_;
    return Clock::time_point::max();
  }

 private:
  Clock::duration silenceLimit() const {
    return answers_.heardSinceConnected() ? limits_.silentAfter : limits_.firstAnswerWithin;
  }

  Step lose(LinkEvent event, const std::string& why, Clock::time_point now) {
    if (!connected()) return Step{state_, state_};
    why_ = why;
    lostToSilence_ = event == LinkEvent::kSilent;
    return fire(event, now);
  }

  template <typename Feed>
  Step heard(Feed feed, Clock::time_point now) {
    if (!connected()) return Step{state_, state_};
    const bool before = answers_.heardSinceConnected();
    feed();
    Step step{state_, state_};
    if (!before && answers_.heardSinceConnected()) {
      backoff_.reset();
      step.back = awaySince_.has_value();
      if (awaySince_) step.away = now - *awaySince_;
      awaySince_.reset();
    }
    if (state_ == Link::kAnswering && answers_.roundComplete())
      step.to = fire(LinkEvent::kAllKnown, now).to;
    return step;
  }

  Step fire(LinkEvent event, Clock::time_point now) {
    const LinkTransition* row = linkTransition(state_, event);
    if (row == nullptr) return Step{state_, state_};
    Step step{state_, row->to};
    state_ = row->to;
    action_ = row->action;
    step.gone = enter(event, now);
    return step;
  }

  // What entering the new state means; true when the module went away with it.
  bool enter(LinkEvent event, Clock::time_point now) {
    const bool wasAway = awaySince_.has_value();
    switch (state_) {
      case Link::kAnswering:
        ++number_;
        answers_.connected(now);
        break;
      case Link::kLost:
        if (!awaySince_) awaySince_ = now;
        lostAnswers_ = answers_;
        answers_.disconnected();
        break;
      case Link::kWaiting:
        if (event == LinkEvent::kOpenFailed && !awaySince_) awaySince_ = now;
        answers_.disconnected();
        wait_ = backoff_.next();
        waitUntil_ = now + wait_;
        break;
      case Link::kClosed:
        answers_.disconnected();
        break;
      case Link::kOpening:
      case Link::kKnown:
        break;
    }
    return !wasAway && awaySince_.has_value();
  }

  Limits limits_;
  Link state_ = Link::kClosed;
  LinkAction action_ = LinkAction::kNone;
  ModuleAnswers answers_;
  ModuleAnswers lostAnswers_;
  Backoff backoff_;
  uint32_t number_ = 0;
  std::string why_;
  bool lostToSilence_ = false;
  NameLook name_;  // at the opening, or the last look while not connected
  std::chrono::seconds wait_{0};
  Clock::time_point waitUntil_{};
  std::optional<Clock::time_point> awaySince_;
};

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_CONNECTION_H
