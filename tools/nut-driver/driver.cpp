#include "driver.h"

#include <utility>

#include "HBXTQ.h"
#include "hbxtq_driver.h"
#include "host-support/module_document.h"
#include "host-support/module_values.h"
#include "library_log.h"
#include "nut-framework/log.h"
#include "nut_names.h"
#include "text/visible_bytes.h"

#ifndef HBXTQ_NUT_VERSION
#define HBXTQ_NUT_VERSION "0"
#endif

namespace hbxtq_nut {

namespace {

constexpr char kMaker[] = "DOda";
constexpr char kModel[] = "HBX-TQ";

// A whole number of at most six digits, no sign: "5", "0300".
bool wholeNumber(const std::string& text, int* value) {
  if (text.empty() || text.size() > 6) return false;
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::stoi(text);
  return true;
}

}  // namespace

std::unique_ptr<UpsDriver> Driver::make(const DriverConfig& config, Publisher& ups,
                                        std::string* error) {
  routeLibraryLines();
  auto mailbox = std::make_unique<Mailbox>();
  if (!mailbox->ok()) {
    *error = "cannot make the driver's pipes";
    return nullptr;
  }
  return std::make_unique<Driver>(config, &ups, std::move(mailbox));
}

Driver::Driver(const DriverConfig& config, Publisher* ups, std::unique_ptr<Mailbox> mailbox)
    : ups_(ups),
      mailbox_(std::move(mailbox)),
      link_(std::make_unique<ModuleLink>(config.port, mailbox_.get())),
      worker_(std::make_unique<SettingWorker>(link_.get(), mailbox_.get())),
      own_(ownKeys(config)),
      state_(own_.lowBatt, own_.runtimeLow) {
  publishIdentity(config);
  if (!own_.promFile.empty()) {
    metrics_ = std::make_unique<MetricsFile>(own_.promFile, config.section);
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
    ups_->setInfo(names::kDriverParameter + parameter.first, parameter.second);  // a flag has ""
  }
  publish(names::kChargeLow, std::to_string(own_.lowBatt));
  publish(names::kRuntimeLow, std::to_string(own_.runtimeLow));
}

void Driver::start(std::function<void()> tried) {
  linkHook_ = std::move(tried);
  link_->start();
}

void Driver::linkKnown() {
  if (!linkHook_) return;
  const std::function<void()> hook = std::move(linkHook_);
  linkHook_ = nullptr;
  hook();
}

void Driver::update(Clock::time_point now) {
  for (const Message& message : mailbox_->takeAll()) take(message, now);
  refresh(now);
}

void Driver::stop() {
  if (metrics_) metrics_->flush();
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
      ups_->answer(message.client, message.tracking, message.outcome);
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
    if (row != nullptr && row->setting != Setting::kNone) {
      ups_->makeWritable(row->name, row->min, row->max);
    }
  }
  ups_->publishStatus(status);
  const bool fresh = answers_.roundComplete() && !answers_.silentFor(kSilentAfter, now);
  if (fresh && !wasFresh_) {
    link_->healthy();
    logMessage(LOG_INFO, "the module answers: data fresh");
  } else if (!fresh && wasFresh_) {
    logMessage(LOG_WARNING, "no answer from the module: data stale");
  }
  wasFresh_ = fresh;
  ups_->setFresh(fresh);
  if (metrics_) {
    metrics_->runtime(hbxtq_host::wholeNumber(ups_->value(names::kRuntime)),
                      hbxtq_host::wholeNumber(ups_->value(names::kRuntimeLow)), now);
    metrics_->tick(fresh, now);
  }
}

// > [SET ups.delay.shutdown "5" TRACKING id]
// The socket has no access control: whatever upsd checked is checked again.
void Driver::set(int client, const ServerMessage& message) {
  const VariableRow* row = findVariable(message.name);
  if (row == nullptr || row->setting == Setting::kNone || ups_->overridden(message.name)) {
    logClientMessage(LOG_WARNING, "SET %s: not a writable variable (or fixed by override.)",
                     message.name.c_str());
    return ups_->answer(client, message.tracking, Outcome::kUnknown);
  }
  int value = 0;
  if (!wholeNumber(message.value, &value) || value < row->min || value > row->max) {
    logClientMessage(LOG_WARNING, "SET %s \"%s\": not a whole number from %d to %d",
                     message.name.c_str(), message.value.c_str(), row->min, row->max);
    return ups_->answer(client, message.tracking, Outcome::kInvalid);
  }
  if (!answers_.roundComplete()) {
    // Until then the library's record holds start values, and a setting
    // would make it report them as the module's.
    logClientMessage(LOG_WARNING, "SET %s: the module has not answered yet", message.name.c_str());
    return ups_->answer(client, message.tracking, Outcome::kFailed);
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
    ups_->answer(replaced->client, replaced->tracking, Outcome::kFailed);
  }
}

// > [INSTCMD name ...]: the module has no instant commands.
void Driver::instantCommand(int client, const ServerMessage& message) {
  logClientMessage(LOG_WARNING, "INSTCMD %s: the module has no instant commands",
                   message.name.c_str());
  ups_->answer(client, message.tracking, Outcome::kUnknown);
}

}  // namespace hbxtq_nut
