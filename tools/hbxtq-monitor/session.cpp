#include "session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "cli.h"
#include "exit_codes.h"
#include "host-support/module_document.h"
#include "host-support/module_values.h"
#include "host-support/port_diagnosis.h"
#include "host-support/port_names.h"
#include "host-support/readings.h"
#include "wait/poll_timeout.h"

namespace hbxtq_monitor {

using hbxtq_host::PortChoice;

namespace {

// Where nothing can wake the main thread (no pipe, no watch of the port's
// name), it looks this often.
constexpr std::chrono::milliseconds kLookEvery{1000};
// Events taken at one wake-up before the clocks are looked at again: a
// flood must not hold up a silence limit or the Prometheus file.
constexpr int kEventsPerWake = 64;

long secondsSince(Clock::time_point then) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - then).count());
}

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

Session::~Session() {
  close();
  drain(true);
  sayCounts(true);
}

void Session::emit(Event e) {
  if (e.port.empty()) e.port = opened_.empty() ? port_ : opened_;
  e.simulated = simulated_;
  for (Sink* s : sinks_) s->emit(e);
}

// Only what changed: a document that shows what the last one did says
// nothing new (the periodic one, or two raised in the same pass), nor does
// one whose only change is a temperature within its deadband.
void Session::showStatus(Event e) {
  if (lastShown_) {
    e.changed = changedValues(*lastShown_, e.status);
    if (e.changed.empty()) return;
    e.previous = *lastShown_;
    lastShown_ = shownAfter(*lastShown_, e.status);
  } else {
    e.whole = true;
    e.changed = changedValues(Status(), e.status);
    lastShown_ = e.status;
  }
  emit(e);
}

void Session::libraryLine(const LibraryEvent& le) {
  const auto now = Clock::now();
  if (hbxtq_host::isUnreadableReply(le.text)) answers_.unreadableReply(now);
  // An outage's reconnect attempts would repeat the same failure lines.
  if (outage_) return;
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

bool Session::open(std::string* why) {
  const PortChoice choice = hbxtq_host::choosePort(port_);
  if (!choice.refusal.empty()) {
    *why =
        (choice.missing ? "cannot open port " : "cannot use port ") + port_ + ": " + choice.refusal;
    return false;
  }
  device_ = nullptr;
  const int rc = DOdaUPSGetDevice(&device_, choice.name, &library_);
  if (rc == 0 && device_ != nullptr && device_->getSerialStatus()) {
    opened_ = choice.name;
    where_ = choice.resolved.empty() ? opened_ : opened_ + " (" + port_ + " leads there)";
    portWatch_ = std::make_unique<hbxtq_host::PortWatch>(choice.name);
    nameChanges_ = std::make_unique<hbxtq_host::NameChanges>(choice.name);
    answers_.connected(Clock::now());
    liveness_.connected();
    lastShown_.reset();
    latest_.reset();
    // A one-shot command prints its result only.
    if (!everConnected_ && !options_.oneShot()) {
      everConnected_ = true;
      Event e;
      e.kind = Kind::kConnection;
      e.state = kConnected;
      e.text =
          (choice.via().empty() ? "" : choice.via() + "; ") + "connected to " + choice.name + note_;
      emit(e);
    }
    return true;
  }
  *why = "cannot open port " + port_ + ": " +
         hbxtq_host::whyNotOpened(choice, hbxtq_host::Opener::kLoggedInUser);
  (void)DOdaUPSDelDevice();
  device_ = nullptr;
  return false;
}

void Session::close() {
  if (device_ == nullptr) return;
  (void)DOdaUPSDelDevice();
  device_ = nullptr;
  portWatch_.reset();
  nameChanges_.reset();
  answers_.disconnected();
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
      answers_.emergency(Clock::now());
      power_.emergency(le.text, Clock::now());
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
      if (device_ == nullptr) return;
      const auto now = Clock::now();
      e.kind = Kind::kStatus;
      answers_.document(values, now);
      e.status = statusOf(values, answers_);
      power_.values(e.status, now);
      e.runtime = runtime(now);
      latest_ = e.status;
      if (values.hbx == "1" && answers_.versionKnown()) {
        heard_ = e.status;
        heardAt_ = le.time;
      }
      if (!show) return;  // one-shot: the command's result is all it prints
      // A change of state goes first, then the document that showed it.
      judge(!hbxtq_host::readingsOf(values)[hbxtq_host::Value::kHbx].isSet(), now);
      if (exit_) return;  // the loss was the last thing to say
      if (device_ != nullptr && liveness_.answering() && outage_) back();
      if (device_ != nullptr) showStatus(e);
      return;
    }
  }
  if (show || e.kind == Kind::kLog) emit(e);
}

void Session::drain(bool show) {
  while (auto e = library_.next(std::chrono::milliseconds(0))) handle(*e, show);
}

void Session::lost(const std::string& reason, int exitCode) {
  if (!outage_) {
    outage_ = true;
    outageSince_ = Clock::now();
    Event e;
    e.kind = Kind::kConnection;
    e.state = kLost;
    e.text = reason + (options_.exitOnLoss ? "" : "; reconnecting");
    emit(e);
  }
  if (options_.exitOnLoss) {
    error(reason + " (--exit-on-loss: the monitor stops)", exitCode);
    exit_ = exitCode;
    return;
  }
  close();
  drain(true);
  nextAttempt_ = Clock::now() + backoff_.next();
}

void Session::judge(bool unansweredDocument, Clock::time_point now) {
  switch (liveness_.judge(answers_, unansweredDocument, now)) {
    case Liveness::Change::kSilent:
      lost("module silent: no answer for a whole polling cycle", kExitSilent);
      break;
    case Liveness::Change::kAnswering:
      if (outage_) back();
      break;
    case Liveness::Change::kNone:
      break;
  }
}

void Session::back() {
  outage_ = false;
  backoff_.reset();
  Event e;
  e.kind = Kind::kConnection;
  e.state = kBack;
  e.text = "module answering again on " + opened_ + " after " +
           std::to_string(secondsSince(outageSince_)) + " s";
  emit(e);
}

std::string Session::lookAtPort() {
  if (device_ == nullptr) return "";
  if (!answers_.versionKnown() && !device_->getVersion().empty())
    answers_.versionSeen(Clock::now());
  std::string hangUp = portWatch_ ? portWatch_->hangUp() : "";
  // A library that notices the hang-up itself closes the port.
  if (hangUp.empty() && !device_->getSerialStatus())
    hangUp = "port hung up: the library closed " + opened_;
  return hangUp;
}

void Session::tick() {
  const auto now = Clock::now();
  sayCounts(false);
  power_.tick(now);
  if (device_ != nullptr) {
    const std::string hangUp = lookAtPort();
    if (!hangUp.empty()) {
      lost(hangUp, kExitPort);
    } else {
      judge(false, now);
    }
  } else if (!exit_ && now >= nextAttempt_) {
    std::string why;
    if (!open(&why)) nextAttempt_ = now + backoff_.next();
  }
}

Clock::time_point Session::due() const {
  Clock::time_point next = lines_.nextDue();
  if (device_ != nullptr) {
    next = std::min(next, liveness_.due(answers_));
    if (!nameChanges_ || !nameChanges_->ok()) next = std::min(next, Clock::now() + kLookEvery);
  } else if (!exit_) {
    next = std::min(next, nextAttempt_);
  }
  return next;
}

void Session::sleepUntil(Clock::time_point until) {
  pollfd fds[] = {{library_.wakeFd(), POLLIN, 0},
                  {stopFd_, POLLIN, 0},
                  {nameChanges_ ? nameChanges_->fd() : -1, POLLIN, 0}};
  if (library_.wakeFd() < 0) until = std::min(until, Clock::now() + kLookEvery);
  if (poll(fds, std::size(fds), hbxtq_wait::pollTimeout(until, Clock::now())) < 0 &&
      errno != EINTR) {
    // Nothing to wait on: at least do not spin.
    std::fprintf(stderr, "hbxtq-monitor: poll: %s\n", std::strerror(errno));
    std::this_thread::sleep_for(kLookEvery);
    return;
  }
  // The caller looks at its stop condition and the session at the port's
  // name at every wake-up; what woke it need not be kept.
  if (fds[1].revents != 0) drainPipe(stopFd_);
  if (fds[2].revents != 0) (void)nameChanges_->changed();
}

Status Session::showInfo(bool stale) {
  Event e;
  e.kind = Kind::kInfo;
  e.text = LIB_VERSION_INFO;
  e.stale = stale;
  if (device_ != nullptr && !outage_) {
    // The record of this connection: current, or (a one-shot's module gone
    // quiet) the last the library decoded, which is no answer now.
    DOdaCommon::hbxtqInfo info;
    device_->getHBXTQInfo(&info);
    const auto now = Clock::now();
    if (!stale) answers_.record(info, now);
    e.status = statusOf(info, answers_);
    if (!stale) power_.values(e.status, now);
    if (stale && answers_.heardSinceConnected()) e.heard = wallTimeOf(answers_.lastHeard());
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
  std::string why;
  if (!open(&why)) {
    drain(true);
    if (!options_.reconnect) {
      error(why, kExitPort);
      return kExitPort;
    }
    lost(why, kExitPort);
  }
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
      showInfo(device_ == nullptr || outage_);
      nextInfo += every;
      if (nextInfo <= now) nextInfo = now + every;  // long behind: no burst of tables
    }
  }
}

int Session::oneShot() {
  std::string why;
  if (!open(&why)) {
    drain(true);
    error(why, kExitPort);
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
    answers_.exchangeDone(Clock::now());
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
    answers_.exchangeDone(Clock::now());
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
      if (!answers_.versionKnown() || !answers_.silentFor(hbxtq_host::kPollingCycle, now))
        return false;
      // Documents come only when a value changes and once a cycle; the
      // record's module flag tells whether the module has answered since.
      DOdaCommon::hbxtqInfo info;
      device_->getHBXTQInfo(&info);
      answers_.record(info, now);
      return answers_.silentFor(hbxtq_host::kPollingCycle, now);
    };
    auto waiting = [&] {
      return !answers_.roundComplete() && !(latest_ && unknownValues(*latest_).empty()) &&
             Clock::now() < deadline && gStop == 0 && hangUp.empty() && !silent();
    };
    while (waiting()) {
      sleepUntil(answers_.versionKnown()
                     ? std::min(deadline, answers_.lastHeard() + hbxtq_host::kPollingCycle)
                     : std::min(deadline, Clock::now() + kLookEvery));
      drain(false);
      hangUp = lookAtPort();
    }
    // Lost or silent: what the record holds is the past, and is shown so.
    const bool stale = !hangUp.empty() || silent();
    const std::string lasting = " within " + std::to_string(options_.timeout) + " s";
    if (!answers_.versionKnown()) {
      fail(hangUp.empty() ? "module silent on " + where_ + ": no answer" + lasting : hangUp,
           hangUp.empty() ? kExitSilent : kExitPort);
    } else {
      const Status shown = showInfo(stale);
      const std::vector<const char*> unknown = unknownValues(shown);
      if (!hangUp.empty()) {
        fail(hangUp + "; the state printed is as the module was last heard", kExitPort);
      } else if (stale) {
        fail("module silent on " + where_ + ": no answer for " +
                 std::to_string(hbxtq_host::kPollingCycle.count()) +
                 " s: the state printed is as it was last heard",
             kExitSilent);
      } else if (!answers_.flagsKnown()) {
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
