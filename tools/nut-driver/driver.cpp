#include "driver.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "HBXTQ.h"
#include "host-support/module_document.h"
#include "host-support/module_values.h"
#include "log.h"
#include "nut_names.h"
#include "text/visible_bytes.h"
#include "words.h"

#ifndef HBXTQ_NUT_VERSION
#define HBXTQ_NUT_VERSION "0"
#endif

namespace hbxtq_nut {

namespace {

constexpr char kMaker[] = "DOda";
constexpr char kModel[] = "HBX-TQ";

// ups.status without the charger's words, which come and go with the
// capacity's readings: what tells an incident (OL, OB, LB, ALARM).
std::string powerWords(const std::string& status) {
  std::vector<std::string> words;
  std::string error;
  std::string power;
  if (!splitWords(status, &words, &error)) return status;
  for (const std::string& word : words) {
    if (word == "CHRG" || word == "DISCHRG") continue;
    power += (power.empty() ? "" : " ") + word;
  }
  return power;
}

// A whole number of at most six digits, no sign: "5", "0300".
bool wholeNumber(const std::string& text, int* value) {
  if (text.empty() || text.size() > 6) return false;
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoi(text);
  return true;
}

}  // namespace

Driver::Driver(const DriverConfig& config, SocketServer* server, Mailbox* mailbox, ModuleLink* link,
               SettingWorker* worker)
    : server_(server),
      mailbox_(mailbox),
      link_(link),
      worker_(worker),
      variables_(config.variables),
      state_(config.lowBatt, config.runtimeLow) {
  publishIdentity(config);
  if (!config.promFile.empty()) {
    metrics_ = std::make_unique<MetricsFile>(config.promFile, config.section);
  }
}

void Driver::publishIdentity(const DriverConfig& config) {
  publish(names::kDeviceType, "ups");
  publish(names::kDeviceMfr, kMaker);
  publish(names::kDeviceModel, kModel);
  publish(names::kUpsMfr, kMaker);
  publish(names::kUpsModel, kModel);
  publish(names::kDriverName, "hbxtq");
  publish(names::kDriverVersion, HBXTQ_NUT_VERSION);
  publish(names::kDriverVersionInternal, LIB_VERSION_INFO);
  for (const auto& parameter : config.parameters) {
    dstate_.set(names::kDriverParameter + parameter.first, parameter.second);  // a flag has ""
  }
  publish(names::kChargeLow, std::to_string(config.lowBatt));
  publish(names::kRuntimeLow, std::to_string(config.runtimeLow));
  // Variables of ups.conf's own, and defaults until the module's values come.
  for (const auto& fixed : variables_.overrides) publish(fixed.first, "");
  for (const auto& fallback : variables_.defaults) {
    if (!dstate_.has(fallback.first)) publish(fallback.first, "");
  }
}

void Driver::whenLinkKnown(std::function<void()> hook, std::chrono::seconds limit) {
  linkHook_ = std::move(hook);
  linkHookLimit_ = limit;
}

void Driver::linkKnown() {
  if (!linkHook_) return;
  const std::function<void()> hook = std::move(linkHook_);
  linkHook_ = nullptr;
  hook();
}

void Driver::run(int stopFd) {
  const Clock::time_point hookBy = Clock::now() + linkHookLimit_;
  while (true) {
    std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {mailbox_->wakeFd(), POLLIN, 0}};
    server_->addPollFds(&fds);
    // Ticks let passing alarms run out and silence be noticed.
    const int ready = poll(fds.data(), fds.size(), 500);
    const Clock::time_point now = Clock::now();
    if (ready < 0 && errno != EINTR) {
      logMessage(LOG_ERR, "poll: %s", std::strerror(errno));
      return;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      if (metrics_) metrics_->flush();
      return;
    }
    if (ready > 0) {
      server_->handle(fds, 2,
                      [this](int client, const std::string& line) { onLine(client, line); });
    }
    for (const Message& message : mailbox_->takeAll()) take(message, now);
    refresh(now);
    if (now >= hookBy) linkKnown();
    logHeldLines();
    for (const int client : server_->takeDeparted()) worker_->forget(client);
  }
}

void Driver::take(const Message& message, Clock::time_point now) {
  switch (message.kind) {
    case Message::Kind::kEmergency:
      logMessage(LOG_WARNING, "module: %s", hbxtq_text::visibleBytes(message.text).c_str());
      answers_.emergency(now);
      state_.onEmergency(message.text, now);
      if (metrics_) metrics_->event(now, message.text);
      break;
    case Message::Kind::kDocument:
    case Message::Kind::kSnapshot: {
      ModuleValues values = message.values;
      const bool fromEvent = message.kind == Message::Kind::kDocument;
      if (fromEvent && !hbxtq_host::readDocument(message.text, &values, nullptr)) {
        logMessage(LOG_WARNING, "not an information document: %s",
                   hbxtq_text::visibleBytes(message.text).c_str());
        break;
      }
      if (fromEvent) {
        answers_.document(values, now);
      } else {
        answers_.record(values, now);
      }
      if (answers_.roundComplete()) state_.onValues(values, now);
      if (metrics_ && fromEvent) metrics_->event(now);
      if (metrics_ && answers_.roundComplete()) metrics_->values(values, now);
      break;
    }
    case Message::Kind::kLinkUp:
      answers_.connected(now);
      linkKnown();
      break;
    case Message::Kind::kLinkDown:
      answers_.disconnected();
      linkKnown();
      break;
    case Message::Kind::kSettingDone:
      if (message.outcome == Outcome::kSuccess) {
        const VariableRow* row = findVariable(message.name);
        if (row != nullptr) state_.onSetting(row->setting, message.value);
        publish(message.name, message.value);
      }
      answer(message.client, message.tracking, message.outcome);
      break;
  }
}

void Driver::refresh(Clock::time_point now) {
  if (answers_.silentFor(kSilentAfter, now)) {
    answers_.disconnected();
    link_->reconnect();
  }
  state_.tick(now);
  std::string status;
  for (const auto& variable : state_.variables()) {
    const std::string& name = variable.first;
    if (name == names::kStatus) {
      status = variable.second;  // last: under ignorelb it reads the levels published now
      continue;
    }
    publish(name, variable.second);
    const VariableRow* row = findVariable(name);
    if (row != nullptr && row->setting != Setting::kNone && dstate_.has(name) &&
        !variables_.overridden(name)) {
      apply(dstate_.makeWritable(row->name, row->min, row->max));
    }
  }
  if (!status.empty() && variables_.ignoreLowBattery) {
    status =
        statusByLevels(status, [this](const std::string& name) { return dstate_.value(name); });
  }
  if (!status.empty()) {
    if (powerWords(status) != powerWords(status_)) {
      const std::string was = status_.empty() ? "" : " (was " + status_ + ")";
      logMessage(LOG_NOTICE, "ups.status %s%s", status.c_str(), was.c_str());
    }
    status_ = status;
    publish(names::kStatus, status);
  }
  const bool fresh = answers_.roundComplete() && !answers_.silentFor(kSilentAfter, now);
  if (fresh && !wasFresh_) {
    link_->healthy();
    logMessage(LOG_INFO, "the module answers: data fresh");
  } else if (!fresh && wasFresh_) {
    logMessage(LOG_WARNING, "no answer from the module: data stale");
  }
  wasFresh_ = fresh;
  apply(dstate_.setFresh(fresh));
  if (metrics_) {
    metrics_->runtime(hbxtq_host::wholeNumber(dstate_.value(names::kRuntime)),
                      hbxtq_host::wholeNumber(dstate_.value(names::kRuntimeLow)), now);
    metrics_->tick(fresh, now);
  }
}

void Driver::publish(const std::string& name, const std::string& own) {
  const std::string value = variables_.published(name, own);
  apply(value.empty() ? dstate_.remove(name) : dstate_.set(name, value));
}

void Driver::apply(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  for (const std::string& line : lines) logMessage(LOG_DEBUG, "< %s", line.c_str());
  server_->broadcast(lines);
}

void Driver::onLine(int client, const std::string& line) {
  logClientMessage(LOG_DEBUG, "> %s", line.c_str());
  const ServerMessage message = parseServerLine(line);
  if (message.tracking.size() > kMaxTrackingId) {
    logClientMessage(LOG_WARNING,
                     "client %d: %s with a TRACKING id of %zu characters (at most %zu): refused",
                     client, message.word.c_str(), message.tracking.size(), kMaxTrackingId);
    return answer(client, message.tracking, Outcome::kInvalid);
  }
  using Handler = void (Driver::*)(int, const ServerMessage&);
  static const std::pair<Request, Handler> kHandlers[] = {
      {Request::kDumpAll, &Driver::onDumpAll},
      {Request::kPing, &Driver::onPing},
      {Request::kSet, &Driver::onSet},
      {Request::kInstCmd, &Driver::onInstCmd},
  };
  for (const auto& handler : kHandlers) {
    if (handler.first == message.kind) return (this->*handler.second)(client, message);
  }
  if (message.kind == Request::kMalformed) {
    logClientMessage(LOG_WARNING, "client %d: %s", client, message.error.c_str());
  } else {
    logClientMessage(LOG_DEBUG, "client %d: %s is not a request of this driver", client,
                     message.word.c_str());
  }
}

// > [DUMPALL]   < every variable, its flags and range, [DATAOK]/[DATASTALE], [DUMPDONE]
void Driver::onDumpAll(int client, const ServerMessage&) {
  server_->send(client, dstate_.dumpLines());
}

// > [PING]   < [PONG]
void Driver::onPing(int client, const ServerMessage&) { server_->send(client, {kPong}); }

// > [SET ups.delay.shutdown "5" TRACKING id]
// The socket has no access control: whatever upsd checked is checked again.
void Driver::onSet(int client, const ServerMessage& message) {
  const VariableRow* row = findVariable(message.name);
  if (row == nullptr || row->setting == Setting::kNone || variables_.overridden(message.name)) {
    logClientMessage(LOG_WARNING, "SET %s: not a writable variable (or fixed by override.)",
                     message.name.c_str());
    return answer(client, message.tracking, Outcome::kUnknown);
  }
  int value = 0;
  if (!wholeNumber(message.value, &value) || value < row->min || value > row->max) {
    logClientMessage(LOG_WARNING, "SET %s \"%s\": not a whole number from %d to %d",
                     message.name.c_str(), message.value.c_str(), row->min, row->max);
    return answer(client, message.tracking, Outcome::kInvalid);
  }
  if (!answers_.roundComplete()) {
    // Until then the library's record holds start values, and a setting
    // would make it report them as the module's.
    logClientMessage(LOG_WARNING, "SET %s: the module has not answered yet", message.name.c_str());
    return answer(client, message.tracking, Outcome::kFailed);
  }
  SettingJob job;
  job.client = client;
  job.tracking = message.tracking;
  job.name = row->name;
  job.setting = row->setting;
  job.value = value;
  if (const auto replaced = worker_->submit(std::move(job))) {
    logClientMessage(LOG_INFO, "SET %s \"%d\": replaced by a newer setting before it ran",
                     replaced->name.c_str(), replaced->value);
    answer(replaced->client, replaced->tracking, Outcome::kFailed);
  }
}

// > [INSTCMD name ...]: the module has no instant commands.
void Driver::onInstCmd(int client, const ServerMessage& message) {
  logClientMessage(LOG_WARNING, "INSTCMD %s: the module has no instant commands",
                   message.name.c_str());
  answer(client, message.tracking, Outcome::kUnknown);
}

// < [TRACKING id rc], only when the request carried an id.
void Driver::answer(int client, const std::string& tracking, Outcome outcome) {
  if (!tracking.empty()) server_->send(client, {trackingLine(tracking, outcome)});
}

}  // namespace hbxtq_nut
