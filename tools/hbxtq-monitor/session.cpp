#include "session.h"

#include <utility>

#include "cli.h"
#include "emergency_codes.h"
#include "exit_codes.h"
#include "port-diagnosis/port_diagnosis.h"
#include "port-diagnosis/port_name.h"

namespace hbxtq_monitor {

using hbxtq_port::PortChoice;

namespace {

constexpr std::chrono::milliseconds kTick{200};

// "ATF0:V1.02\r" -> "V1.02"
std::string versionOf(const std::string& reply) {
  std::string v = reply.compare(0, 5, "ATF0:") == 0 ? reply.substr(5) : reply;
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
  return v;
}

long secondsSince(Clock::time_point then) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - then).count());
}

}  // namespace

Session::Session(const Options& options, std::string port, std::string note,
                 std::vector<Sink*> sinks)
    : options_(options), port_(std::move(port)), note_(std::move(note)), sinks_(std::move(sinks)) {}

Session::~Session() {
  close();
  drain(true);
}

void Session::emit(Event e) {
  if (e.port.empty()) e.port = opened_.empty() ? port_ : opened_;
  for (Sink* s : sinks_) s->emit(e);
}

void Session::error(const std::string& text, int exitCode) {
  Event e;
  e.kind = Kind::kError;
  e.text = text;
  e.code = exitCode;
  emit(e);
}

bool Session::open(std::string* why) {
  const PortChoice choice = hbxtq_port::choosePort(port_);
  const std::string seen = choice.resolved.empty() ? "" : port_ + " is " + choice.resolved + "; ";
  if (!choice.refusal.empty()) {
    // A long name is most likely a stable link, gone with its adapter.
    const std::string missing =
        port_.size() > hbxtq_port::kMaxPortName ? hbxtq_port::missingDevice(port_) : "";
    *why = missing.empty() ? "cannot use port " + port_ + ": " + choice.refusal
                           : "cannot open port " + port_ + ": " + missing;
    return false;
  }
  device_ = nullptr;
  const int rc = DOdaUPSGetDevice(&device_, choice.name, &library_);
  if (rc == 0 && device_ != nullptr && device_->getSerialStatus()) {
    opened_ = choice.name;
    where_ = choice.resolved.empty() ? opened_ : opened_ + " (" + port_ + " leads there)";
    portWatch_ = std::make_unique<PortWatch>(choice.name);
    tracker_.start();
    liveness_.connected(Clock::now());
    // A one-shot command prints its result only.
    if (!everConnected_ && !options_.oneShot()) {
      everConnected_ = true;
      Event e;
      e.kind = Kind::kConnection;
      e.state = kConnected;
      e.text = seen + "connected to " + choice.name + note_;
      emit(e);
    }
    return true;
  }
  *why = "cannot open port " + port_ + ": " + seen + hbxtq_port::diagnoseOpenFailure(choice.name);
  (void)DOdaUPSDelDevice();
  device_ = nullptr;
  return false;
}

void Session::close() {
  if (device_ == nullptr) return;
  (void)DOdaUPSDelDevice();
  device_ = nullptr;
  portWatch_.reset();
}

void Session::handle(const LibraryEvent& le, bool show) {
  Event e;
  e.time = le.time;
  switch (le.type) {
    case LibraryEvent::kPrinted:
      // An outage's reconnect attempts would repeat the same failure lines.
      if (outage_ && options_.reconnect) return;
      e.kind = Kind::kLog;
      e.text = le.text;
      break;
    case LibraryEvent::kEmergency:
      e.kind = Kind::kEmergency;
      e.code = emergencyCode(le.text);
      e.text = le.text;
      break;
    case LibraryEvent::kInformation: {
      RawValues raw;
      std::string why;
      if (!parseDocument(le.text, &raw, &why)) {
        e.kind = Kind::kLog;
        e.text = "unreadable status document (" + why + "): " + le.text;
        break;
      }
      // A document still queued from a connection already closed tells
      // nothing about the next one.
      if (device_ == nullptr) return;
      const auto now = Clock::now();
      e.kind = Kind::kStatus;
      e.status = tracker_.update(raw, now);
      if (!show) return;  // one-shot: the command's result is all it prints
      // A change of state goes first, then the document that showed it.
      if (liveness_.document(raw.hbx == "1", now) == Liveness::Change::kSilent) {
        lost("module silent: no answer for a whole polling cycle");
      } else if (liveness_.answering() && outage_) {
        outage_ = false;
        backoff_.reset();
        Event back;
        back.kind = Kind::kConnection;
        back.state = kBack;
        back.text = "module answering again on " + opened_ + " after " +
                    std::to_string(secondsSince(outageSince_)) + " s";
        emit(back);
      }
      if (device_ != nullptr) emit(e);
      return;
    }
  }
  if (show || e.kind == Kind::kLog) emit(e);
}

void Session::drain(bool show) {
  while (auto e = library_.next(std::chrono::milliseconds(0))) handle(*e, show);
}

void Session::lost(const std::string& reason) {
  if (!outage_) {
    outage_ = true;
    outageSince_ = Clock::now();
    Event e;
    e.kind = Kind::kConnection;
    e.state = kLost;
    e.text = reason + (options_.reconnect ? "; reconnecting" : "");
    emit(e);
  }
  if (options_.reconnect) {
    close();
    drain(true);
    nextAttempt_ = Clock::now() + backoff_.next();
  }
}

void Session::tick(bool show) {
  const auto now = Clock::now();
  if (device_ != nullptr) {
    if (!tracker_.versionKnown() && !device_->getVersion().empty()) tracker_.versionSeen(now);
    if (!show) return;
    const std::string hangUp = portWatch_ ? portWatch_->hangUp() : "";
    if (!hangUp.empty()) {
      if (options_.reconnect || !outage_) lost(hangUp);
      if (!options_.reconnect) portWatch_.reset();  // said once; nothing more to watch
    } else if (liveness_.tick(now) == Liveness::Change::kSilent) {
      lost("module silent: no answer for a whole polling cycle");
    }
  } else if (options_.reconnect && now >= nextAttempt_) {
    std::string why;
    if (!open(&why)) nextAttempt_ = now + backoff_.next();
  }
}

void Session::showInfo() {
  DOdaCommon::hbxtqInfo info;
  device_->getHBXTQInfo(&info);
  Event e;
  e.kind = Kind::kInfo;
  e.status = tracker_.update(fromInfo(info), Clock::now());
  e.text = LIB_VERSION_INFO;
  emit(e);
}

int Session::watch(const std::function<bool()>& done) {
  std::string why;
  if (!open(&why)) {
    drain(true);
    if (!options_.reconnect) {
      error(why, kExitPort);
      return kExitPort;
    }
    lost(why);
  }
  const bool table = !options_.json && options_.infoEvery > 0;
  auto nextInfo = Clock::now() + std::chrono::seconds(options_.infoEvery);
  while (!done()) {
    if (auto e = library_.next(kTick)) handle(*e, true);
    tick(true);
    if (table && device_ != nullptr && Clock::now() >= nextInfo) {
      showInfo();
      nextInfo += std::chrono::seconds(options_.infoEvery);
    }
  }
  return kExitOk;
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
    if (reply.empty()) {
      fail("module silent on " + where_ + ": no answer to the version query", kExitSilent);
    } else {
      Event e;
      e.kind = Kind::kVersion;
      e.text = versionOf(reply);
      e.reply = reply;
      emit(e);
    }
  }
  struct Setter {
    const std::optional<long>& value;
    const char* name;
    std::string (DOdaCommon::atHBXTQ::*set)(int);
  };
  const Setter setters[] = {
      {options_.inputLostDelay, "input-lost-delay", &DOdaCommon::atHBXTQ::setDCinLostDelayTime},
      {options_.cutOffDelay, "cutoff-delay", &DOdaCommon::atHBXTQ::setDCoutCutOffDelayTime},
  };
  for (const Setter& s : setters) {
    if (!s.value) continue;
    // Beyond int the library would see another number: out of range anyway.
    const bool fits = *s.value >= -2147483647L && *s.value <= 2147483647L;
    const std::string result =
        fits ? (device_->*s.set)(static_cast<int>(*s.value)) : "VALUE OUT OF RANGE";
    Event e;
    e.kind = Kind::kSetting;
    e.name = s.name;
    e.value = *s.value;
    e.text = result;
    emit(e);
    if (result == "VALUE OUT OF RANGE") {
      fail(std::string(s.name) + " " + std::to_string(*s.value) +
               " is out of range (input-lost-delay 3 to 360, cutoff-delay 1 to 10)",
           kExitRange);
    } else if (result != "OK") {
      fail("the module on " + where_ + " did not accept " + s.name + " " +
               std::to_string(*s.value) + " (" + result + ")",
           kExitRefused);
    }
  }
  if (options_.info) {
    const auto deadline = Clock::now() + std::chrono::seconds(options_.timeout);
    while (!tracker_.roundComplete() && Clock::now() < deadline && gStop == 0) {
      if (auto e = library_.next(kTick)) handle(*e, false);
      tick(false);
    }
    if (!tracker_.versionKnown()) {
      fail("module silent on " + where_ + ": no answer within " + std::to_string(options_.timeout) +
               " s",
           kExitSilent);
    } else {
      showInfo();
      if (!tracker_.flagsKnown())
        fail("module silent on " + where_ + ": no state reported within " +
                 std::to_string(options_.timeout) + " s",
             kExitSilent);
    }
  }
  drain(false);
  return rc;
}

}  // namespace hbxtq_monitor
