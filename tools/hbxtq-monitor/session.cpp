#include "session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "HBXTQ/kit/port_diagnosis.h"
#include "HBXTQ/kit/port_names.h"
#include "cli.h"
#include "exit_codes.h"
#include "host-support/module_document.h"
#include "host-support/module_values.h"
#include "host-support/readings.h"
#include "wait/poll_timeout.h"

namespace hbxtq_monitor {

using DOdaCommon::kit::PortChoice;

namespace {

// Where nothing can wake the main thread (no pipe, no watch of the port's
// name), it looks this often.
constexpr std::chrono::milliseconds kLookEvery{1000};
// Events taken at one wake-up before the clocks are looked at again: a
// flood must not hold up a silence limit or the Prometheus file.
constexpr int kEventsPerWake = 64;
// On battery the time left is said at least this often, news or not: it
// counts down by the second, and a slow discharge changes nothing else.
constexpr std::chrono::seconds kRuntimeEvery{5};
// Until the first round of queries is answered, the record is looked at
// at the library's pace of passes (a value that raises no event reaches no
// document until the periodic one), for at most two polling cycles.
constexpr std::chrono::milliseconds kRoundLookEvery{200};
constexpr Clock::duration kRoundLookFor = 2 * kit::kPollingCycle;

// The wall-clock time of a moment on the monotonic clock.
std::chrono::system_clock::time_point wallTimeOf(Clock::time_point then) {
  return std::chrono::system_clock::now() -
         std::chrono::duration_cast<std::chrono::system_clock::duration>(Clock::now() - then);
}

void drainPipe(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

Session::Session(const Options& options, std::string port, std::string note, bool simulated,
                 std::vector<Sink*> sinks, int stopFd)
    : options_(options),
      port_(std::move(port)),
      note_(std::move(note)),
      simulated_(simulated),
      sinks_(std::move(sinks)),
      stopFd_(stopFd) {}

// The port is closed first, so drain() finds device_ null and status documents still queued are
// dropped, while log lines and emergencies go out. Counts held back are said last. The sinks are
// called here, so they must outlive the session.
Session::~Session() {
  close();
  drain(true);
  sayCounts(true);
}

void Session::emit(Event e) {
  if (e.port.empty()) e.port = opened_.empty() ? port_ : opened_;
  if (e.runtime.onBattery) runtimeSaid_ = Clock::now();
  e.simulated = simulated_;
  for (Sink* s : sinks_) s->emit(e);
}

// Only what changed: a document that shows what the last one did says
// nothing new (the periodic one, or two raised in the same pass), nor does
// one whose only change is within a deadband. The first state of a
// connection is told whole, and again once the round is complete (every
// value the module's).
void Session::showStatus(Event e) {
  const bool round = !roundShown_ && link_.answers().roundComplete();
  if (lastShown_ && !round) {
    e.changed = changedValues(*lastShown_, e.status);
    if (e.changed.empty()) return;
    e.previous = lastShown_->readings();
    lastShown_ = shownAfter(*lastShown_, e.status);
  } else {
    e.whole = true;
    e.changed = changedValues(Shown(), e.status);
    lastShown_ = Shown(e.status);
    roundShown_ = round;
  }
  emit(e);
}

void Session::lookAtRound(Clock::time_point now) {
  if (!roundLooksFrom_) roundLooksFrom_ = now;
  DOdaCommon::hbxtqInfo info;
  device_->getHBXTQInfo(&info);
  follow(link_.record(info, now));
  if (!link_.connected() || exit_ || !link_.answers().roundComplete()) return;
  Event e;
  e.kind = Kind::kStatus;
  e.status = statusOf(info, link_.answers());
  power_.values(e.status, now);
  e.runtime = runtime(now);
  latest_ = e.status;
  showStatus(e);
}

bool Session::lookingAtRound(Clock::time_point now) const {
  return link_.connected() && device_ != nullptr && !roundShown_ &&
         link_.answers().versionKnown() &&
         (!roundLooksFrom_ || now - *roundLooksFrom_ < kRoundLookFor);
}

void Session::sayRuntime(Clock::time_point now) {
  Event e;
  e.kind = Kind::kStatus;
  e.status = *latest_;
  e.previous = lastShown_->readings();
  e.runtime = runtime(now);
  emit(e);
}

bool Session::runtimeDue() const {
  return link_.connected() && !link_.awaySince() && power_.onBattery() && lastShown_ && latest_;
}

void Session::libraryLine(const LibraryEvent& le) {
  const auto now = Clock::now();
  if (kit::isUnreadableReply(le.text)) link_.unreadableReply(now);
  // An outage's reconnect attempts would repeat the same failure lines.
  if (link_.awaySince()) return;
  if (!lines_.arrived(le.text, 1 + le.repeats, now)) return;
  Event e;
  e.time = le.time;
  e.kind = Kind::kLog;
  e.text = le.text;
  emit(e);
}

void Session::sayCounts(bool all) {
  for (const LibraryLines::Count& c : lines_.due(Clock::now(), all)) {
    Event e;
    e.kind = Kind::kLog;
    e.text = c.kind;
    e.repeats = c.more;
    e.value = c.seconds;
    emit(e);
  }
  // dropped() is a running total. With 10 already said and 25 now, the message gives 15 dropped
  // and 25 in all.
  const size_t dropped = library_.dropped();
  if (dropped != droppedSaid_) {
    std::fprintf(stderr,
                 "hbxtq-monitor: fell behind the library: %zu of its events dropped (%zu in all)\n",
                 dropped - droppedSaid_, dropped);
    droppedSaid_ = dropped;
  }
}

Runtime Session::runtime(Clock::time_point now) const {
  Runtime r;
  r.onBattery = power_.onBattery();
  r.seconds = power_.figures(now).runtime;
  return r;
}

void Session::error(const std::string& text, int exitCode) {
  Event e;
  e.kind = Kind::kError;
  e.text = text;
  e.code = exitCode;
  emit(e);
}

kit::Connection::Step Session::openPort() {
  const auto now = Clock::now();
  const PortChoice choice = kit::choosePort(port_);
  if (!choice.refusal.empty()) {
    return link_.openFailed(
        (choice.missing ? "cannot open port " : "cannot use port ") + port_ + ": " + choice.refusal,
        kit::lookAtName(port_), now);
  }
  device_ = nullptr;
  const int rc = DOdaUPSGetDevice(&device_, choice.name, &library_);
  if (rc == 0 && device_ != nullptr && device_->getSerialStatus()) {
    opened_ = choice.name;
    where_ = choice.resolved.empty() ? opened_ : opened_ + " (" + port_ + " leads there)";
    coming_.reset();
    const kit::Connection::Step step = link_.opened(kit::lookAtName(port_), now);
    power_.connected();  // nothing of the last connection is the module's now
    lastShown_.reset();
    latest_.reset();
    roundShown_ = false;
    roundLooksFrom_.reset();
    // A one-shot command prints its result only.
    if (link_.number() == 1 && !options_.oneShot()) {
      Event e;
      e.kind = Kind::kConnection;
      e.state = kConnected;
      e.text =
          (choice.via().empty() ? "" : choice.via() + "; ") + "connected to " + choice.name + note_;
      emit(e);
    }
    return step;
  }
  (void)DOdaUPSDelDevice();
  device_ = nullptr;
  return link_.openFailed(
      "cannot open port " + port_ + ": " + kit::whyNotOpened(choice, kit::Opener::kLoggedInUser),
      kit::lookAtName(port_), now);
}

void Session::close() {
  going_.reset();
  if (device_ == nullptr) return;
  (void)DOdaUPSDelDevice();
  device_ = nullptr;
}

void Session::act() {
  for (;;) {
    switch (link_.action()) {
      case kit::LinkAction::kNone:
        return;
      case kit::LinkAction::kOpen:
        follow(openPort());
        break;
      case kit::LinkAction::kDrop:
        close();
        // What the dropped device queued tells nothing of the next one.
        drain(true);
        follow(link_.dropped(Clock::now()));
        break;
    }
  }
}

void Session::follow(const kit::Connection::Step& step) {
  // A one-shot command prints its result only, and keeps its device to the
  // end, whatever became of it.
  if (options_.oneShot()) return;
  if (step.back) back(step.away);
  if (step.gone) {
    lost(link_.why(),
         step.to == kit::Link::kLost && link_.lostToSilence() ? kExitSilent : kExitPort);
  } else if (step.to == kit::Link::kLost && options_.exitOnLoss && !exit_) {
    lost(link_.why(), link_.lostToSilence() ? kExitSilent : kExitPort, false);
  }
  // Under --exit-on-loss the loss is the end.
  if (exit_) return;
  if (step.from != step.to) act();
}

void Session::handle(const LibraryEvent& le, bool show) {
  Event e;
  e.time = le.time;
  switch (le.type) {
    case LibraryEvent::kPrinted:
      libraryLine(le);
      return;
    case LibraryEvent::kEmergency:
      e.kind = Kind::kEmergency;
      if (const DOdaCommon::EmergencyRow* row = DOdaCommon::emergencyByText(le.text))
        e.code = static_cast<int>(row->index());
      if (link_.connected()) {
        follow(link_.emergency(Clock::now()));
        power_.emergency(le.text, Clock::now());
      }
      e.runtime = runtime(Clock::now());
      e.text = le.text;
      break;
    case LibraryEvent::kInformation: {
      DOdaCommon::hbxtqInfo values;
      std::string why;
      if (!hbxtq_host::readDocument(le.text, &values, &why)) {
        e.kind = Kind::kLog;
        e.text = "unreadable status document (" + why + "): " + le.text;
        break;
      }
      // A document still queued from a connection already closed tells
      // nothing about the next one.
      if (!link_.connected()) return;
      const auto now = Clock::now();
      e.kind = Kind::kStatus;
      const bool unanswered = !hbxtq_host::readingsOf(values)[hbxtq_host::Value::kHbx].isSet();
      const bool quiet = unansweredDocumentSaysSilent(link_.answers(), unanswered, now);
      // A change of state goes first, then the document that showed it.
      const kit::Connection::Step step = link_.document(values, now);
      e.status = statusOf(values, link_.answers());
      power_.values(e.status, now);
      e.runtime = runtime(now);
      latest_ = e.status;
      if (values.hbx == "1" && link_.answers().versionKnown()) {
        heard_ = e.status;
        heardAt_ = le.time;
      }
      if (!show) return;  // one-shot: the command's result is all it prints
      follow(step);
      if (quiet) follow(link_.silent("module silent: no answer for a whole polling cycle", now));
      if (exit_) return;  // the loss was the last thing to say
      if (link_.connected()) showStatus(e);
      return;
    }
  }
  if (show || e.kind == Kind::kLog) emit(e);
}

void Session::drain(bool show) {
  while (auto e = library_.next(std::chrono::milliseconds(0))) handle(*e, show);
}

void Session::lost(const std::string& reason, int exitCode, bool announce) {
  if (announce) {
    Event e;
    e.kind = Kind::kConnection;
    e.state = kLost;
    e.text = reason + (options_.exitOnLoss ? "" : "; reconnecting");
    emit(e);
  }
  if (options_.exitOnLoss) {
    error(reason + " (--exit-on-loss: the monitor stops)", exitCode);
    exit_ = exitCode;
  }
}

void Session::back(Clock::duration away) {
  Event e;
  e.kind = Kind::kConnection;
  e.state = kBack;
  e.text = "module answering again on " + opened_ + " after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(away).count()) + " s";
  emit(e);
}

std::string Session::lookAtPort() {
  if (!link_.connected() || device_ == nullptr) return "";
  const auto now = Clock::now();
  if (!link_.answers().versionKnown() && !device_->getVersion().empty())
    follow(link_.versionSeen(now));
  kit::Connection::Step step = link_.name(port_, kit::lookAtName(port_), now);
  // A library that notices the hang-up itself closes the port.
  if (link_.connected() && !device_->getSerialStatus())
    step = link_.hungUp("port hung up: the library closed " + opened_, now);
  follow(step);
  return link_.connected() ? "" : link_.why();
}

void Session::tick() {
  const auto now = Clock::now();
  sayCounts(false);
  power_.tick(now);
  if (link_.connected()) {
    if (lookAtPort().empty()) follow(link_.tick(now));
    if (lookingAtRound(now)) lookAtRound(now);
    if (runtimeDue() && now - runtimeSaid_ >= kRuntimeEvery) sayRuntime(now);
  } else if (!exit_) {
    // Away: the name coming back ends the wait, as does its end.
    follow(link_.name(port_, kit::lookAtName(port_), now));
    follow(link_.tick(now));
  }
}

Clock::time_point Session::due() const {
  Clock::time_point next = lines_.nextDue();
  if (exit_) return next;
  next = std::min(next, link_.due());
  const auto now = Clock::now();
  if (lookingAtRound(now)) next = std::min(next, now + kRoundLookEvery);
  if (runtimeDue()) next = std::min(next, runtimeSaid_ + kRuntimeEvery);
  // Where nothing can wake it for the port's name, it looks on a timer.
  const bool watched = link_.connected() ? going_ && going_->ok() : coming_ && coming_->ok();
  if (!watched && link_.state() != kit::Link::kClosed) next = std::min(next, now + kLookEvery);
  return next;
}

void Session::sleepUntil(Clock::time_point until) {
  if (link_.connected() && !going_) going_ = std::make_unique<hbxtq_host::NameChanges>(port_);
  if (!link_.connected() && !coming_ && link_.state() == kit::Link::kWaiting)
    coming_ = std::make_unique<hbxtq_host::NameReturns>(port_);
  const int watchFd =
      link_.connected() ? (going_ ? going_->fd() : -1) : (coming_ ? coming_->fd() : -1);
  pollfd fds[] = {{library_.wakeFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}, {watchFd, POLLIN, 0}};
  if (library_.wakeFd() < 0) until = std::min(until, Clock::now() + kLookEvery);
  if (poll(fds, std::size(fds), hbxtq_wait::pollTimeout(until, Clock::now())) < 0 &&
      errno != EINTR) {
    // Nothing to wait on: at least do not spin.
    std::fprintf(stderr, "hbxtq-monitor: poll: %s\n", std::strerror(errno));
    std::this_thread::sleep_for(kLookEvery);
    return;
  }
  // The caller looks at its stop condition and the session at the port's
  // name at every wake-up; what woke it need not be kept. A return that is
  // not one yet (a folder of the way made) needs a watch of its own.
  if (fds[1].revents != 0) drainPipe(stopFd_);
  if (fds[2].revents == 0) return;
  if (link_.connected()) {
    (void)going_->changed();
  } else {
    coming_.reset();
  }
}

Status Session::showInfo(bool stale) {
  Event e;
  e.kind = Kind::kInfo;
  e.text = LIB_VERSION_INFO;
  e.stale = stale;
  if (device_ != nullptr && (options_.oneShot() || (link_.connected() && !link_.awaySince()))) {
    // The record of this connection: current, or (a one-shot's module gone
    // quiet) the last the library decoded, which is no answer now.
    DOdaCommon::hbxtqInfo info;
    device_->getHBXTQInfo(&info);
    const auto now = Clock::now();
    if (!stale) follow(link_.record(info, now));
    e.status = statusOf(info, answers());
    if (!stale) power_.values(e.status, now);
    if (stale && answers().heardSinceConnected()) e.heard = wallTimeOf(answers().lastHeard());
  } else if (heard_) {
    // Lost: the connection's record is gone or a new one's.
    e.status = *heard_;
    e.heard = heardAt_;
  }
  e.runtime = runtime(Clock::now());
  emit(e);
  return e.status;
}

int Session::watch(const Watching& w) {
  link_.start(Clock::now());
  const kit::Connection::Step first = openPort();
  if (!link_.connected()) {
    drain(true);
    if (!options_.reconnect) {
      error(link_.why(), kExitPort);
      return kExitPort;
    }
  }
  follow(first);
  if (exit_) return *exit_;
  const bool table = !options_.json && options_.infoEvery > 0;
  const std::chrono::seconds every(options_.infoEvery);
  auto nextInfo = table ? Clock::now() + every : Clock::time_point::max();
  for (;;) {
    auto now = Clock::now();
    const Clock::time_point paced = w.pace ? w.pace(now) : Clock::time_point::max();
    if ((w.stop && w.stop()) || now >= w.end) return kExitOk;
    sleepUntil(std::min({w.end, paced, nextInfo, due()}));
    for (int n = 0; n < kEventsPerWake && !exit_; ++n) {
      auto e = library_.next(std::chrono::milliseconds(0));
      if (!e) break;
      handle(*e, true);
    }
    if (!exit_) tick();
    if (exit_) return *exit_;
    now = Clock::now();
    if (now >= nextInfo) {
      showInfo(!link_.connected() || link_.awaySince());
      nextInfo += every;
      if (nextInfo <= now) nextInfo = now + every;  // long behind: no burst of tables
    }
  }
}

int Session::oneShot() {
  link_.start(Clock::now());
  openPort();
  if (!link_.connected()) {
    drain(true);
    error(link_.why(), kExitPort);
    return kExitPort;
  }
  int rc = kExitOk;
  auto fail = [&](const std::string& text, int code) {
    drain(false);
    error(text, code);
    if (rc == kExitOk) rc = code;
  };
  if (options_.deviceVersion) {
    const std::string reply = device_->getDevVersion();
    link_.exchangeDone(Clock::now());
    if (reply.empty()) {
      fail("module silent on " + where_ + ": no answer to the version query", kExitSilent);
    } else {
      Event e;
      e.kind = Kind::kVersion;
      e.text = hbxtq_host::versionOfReply(reply);
      e.reply = reply;
      emit(e);
    }
  }
  struct Setter {
    const std::optional<long>& value;
    const char* name;
    const hbxtq_host::SetterRow& setter;
  };
  const Setter setters[] = {
      {options_.inputLostDelay, "input-lost-delay",
       *hbxtq_host::setterOf(hbxtq_host::Setting::kInputLostDelay)},
      {options_.cutOffDelay, "cutoff-delay",
       *hbxtq_host::setterOf(hbxtq_host::Setting::kCutOffDelay)},
  };
  std::string ranges;  // "input-lost-delay 3 to 360, cutoff-delay 1 to 10"
  for (const Setter& s : setters) {
    const DOdaCommon::SettingRange range = hbxtq_host::settingRange(s.setter);
    ranges += (ranges.empty() ? "" : ", ") + std::string(s.name) + " " +
              std::to_string(range.lowest) + " to " + std::to_string(range.highest);
  }
  for (const Setter& s : setters) {
    if (!s.value) continue;
    // Beyond int the library would see another number: out of range anyway.
    const bool fits = *s.value >= -2147483647L && *s.value <= 2147483647L;
    const std::string result = fits ? (device_->*s.setter.set)(static_cast<int>(*s.value))
                                    : DOdaCommon::kSettingOutOfRange;
    link_.exchangeDone(Clock::now());
    Event e;
    e.kind = Kind::kSetting;
    e.name = s.name;
    e.value = *s.value;
    e.text = result;
    emit(e);
    if (result == DOdaCommon::kSettingOutOfRange) {
      fail(std::string(s.name) + " " + std::to_string(*s.value) + " is out of range (" + ranges +
               ")",
           kExitRange);
    } else if (result != DOdaCommon::kSettingAccepted) {
      fail("the module on " + where_ + " did not accept " + s.name + " " +
               std::to_string(*s.value) + " (" + result + ")",
           kExitRefused);
    }
  }
  if (options_.info) {
    const auto deadline = Clock::now() + std::chrono::seconds(options_.timeout);
    // A module that gave its version and has said nothing for a cycle since
    // will not complete the round either, nor will a port that hung up.
    // Every value known is as good as a round (a noisy line may hold the
    // round back).
    std::string hangUp;
    auto silent = [&] {
      const auto now = Clock::now();
      if (!answers().versionKnown() || !answers().silentFor(kit::kPollingCycle, now)) return false;
      // Documents come only when a value changes and once a cycle; the
      // record's module flag tells whether the module has answered since.
      DOdaCommon::hbxtqInfo info;
      device_->getHBXTQInfo(&info);
      link_.record(info, now);
      return answers().silentFor(kit::kPollingCycle, now);
    };
    auto waiting = [&] {
      return !answers().roundComplete() && !(latest_ && unknownValues(*latest_).empty()) &&
             Clock::now() < deadline && gStop == 0 && hangUp.empty() && !silent();
    };
    while (waiting()) {
      sleepUntil(answers().versionKnown()
                     ? std::min(deadline, answers().lastHeard() + kit::kPollingCycle)
                     : std::min(deadline, Clock::now() + kLookEvery));
      drain(false);
      hangUp = lookAtPort();
    }
    // Lost or silent: what the record holds is the past, and is shown so.
    const bool stale = !hangUp.empty() || silent();
    const std::string lasting = " within " + std::to_string(options_.timeout) + " s";
    if (!answers().versionKnown()) {
      fail(hangUp.empty() ? "module silent on " + where_ + ": no answer" + lasting : hangUp,
           hangUp.empty() ? kExitSilent : kExitPort);
    } else {
      const Status shown = showInfo(stale);
      const std::vector<const char*> unknown = unknownValues(shown);
      if (!hangUp.empty()) {
        fail(hangUp + "; the state printed is as the module was last heard", kExitPort);
      } else if (stale) {
        fail("module silent on " + where_ + ": no answer for " +
                 std::to_string(kit::kPollingCycle.count()) +
                 " s: the state printed is as it was last heard",
             kExitSilent);
      } else if (!answers().flagsKnown()) {
        fail("module silent on " + where_ + ": no state reported" + lasting, kExitSilent);
      } else if (!unknown.empty()) {
        std::string keys;
        for (const char* key : unknown) keys += std::string(keys.empty() ? "" : ", ") + key;
        fail("the module on " + where_ + " has not reported " + keys + lasting +
                 ": the state printed is partial",
             kExitPartial);
      }
    }
  }
  drain(false);
  return rc;
}

}  // namespace hbxtq_monitor
