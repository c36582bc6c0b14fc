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
#include "text/whole_number.h"

#ifndef HBXTQ_NUT_VERSION
#define HBXTQ_NUT_VERSION "0"
#endif

namespace hbxtq_nut {

namespace {

constexpr char kMaker[] = "DOda";
constexpr char kModel[] = "HBX-TQ";

}  // namespace

std::unique_ptr<UpsDriver> Driver::make(const DriverConfig& config, Publisher& ups,
                                        std::string* error) {
  auto mailbox = std::make_unique<Mailbox>();
  if (!mailbox->ok()) {
    *error = "cannot make the driver's pipes";
    return nullptr;
  }
  return std::make_unique<Driver>(config, &ups, std::move(mailbox));
}

Driver::Driver(const DriverConfig& config, Publisher* ups, std::unique_ptr<Mailbox> mailbox)
    : ups_(ups),
      port_(config.port),
      mailbox_(std::move(mailbox)),
      link_(std::make_unique<ModuleLink>(config.port, mailbox_.get())),
      worker_(std::make_unique<SettingWorker>(link_.get(), mailbox_.get())),
      own_(ownKeys(config)),
      state_(own_.lowBatt, own_.runtimeLow) {
  publishIdentity(config);
  if (!own_.promFile.empty()) {
    metrics_ = std::make_unique<MetricsFile>(own_.promFile, config.section);
  }
  LibraryListener listener;
  listener.hungUp = [link = link_.get()] { link->hungUp(); };  // posted, with its connection
  listener.unreadableReply = [this] {
    if (unreadableWaiting_.exchange(true)) return;
    Message message;
    message.kind = Message::Kind::kUnreadable;
    mailbox_->post(std::move(message));
  };
  // The library prints only while the link has a device: the listener's
  // link and mailbox outlive it.
  routeLibraryLines(std::move(listener));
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

void Driver::start(std::function<void()> ready) {
  readyHook_ = std::move(ready);
  link_->start();
  follow(connection_.start(Clock::now()));
}

void Driver::follow(const DOdaCommon::kit::Connection::Step& step) {
  using DOdaCommon::kit::Link;
  if (step.from == step.to) return;
  // Each state that asks the link for something is entered once per time.
  switch (step.to) {
    case Link::kOpening:
      if (step.from == Link::kWaiting && connection_.waitUntil() > Clock::now())
        logMessage(LOG_INFO, "%s is back: opening it now", port_.c_str());
      link_->open();
      break;
    case Link::kLost: {
      const long long wait = static_cast<long long>(connection_.nextWait().count());
      if (connection_.lostToSilence()) {
        logMessage(LOG_NOTICE, "no answer from the module on %s: opening it again in %lld s",
                   port_.c_str(), wait);
      } else {
        logMessage(LOG_WARNING, "%s: opening it again in %lld s", connection_.why().c_str(), wait);
      }
      link_->drop();
      break;
    }
    case Link::kClosed:
      if (connection_.action() == DOdaCommon::kit::LinkAction::kDrop) link_->drop();
      break;
    case Link::kAnswering:
    case Link::kKnown:
    case Link::kWaiting:
      break;
  }
}

bool Driver::current(const Message& message) const {
  return connection_.connected() && message.connection == linkConnection_;
}

void Driver::ready() {
  if (!readyHook_) return;
  const std::function<void()> hook = std::move(readyHook_);
  readyHook_ = nullptr;
  hook();
}

std::string Driver::notReady() const {
  if (!connection_.connected()) return "";  // said as each try at the port failed
  if (!answers().heardSinceConnected())
    return "no answer from the module on " + port_ + " yet: data stale until it answers";
  return "the module on " + port_ +
         " has not reported its status and capacity yet: data stale until it does";
}

void Driver::update(Clock::time_point now) {
  for (const Message& message : mailbox_->takeAll()) take(message, now);
  refresh(now);
}

Driver::Clock::time_point Driver::due() const {
  Clock::time_point next = std::min(state_.due(), connection_.due());
  if (metrics_) next = std::min(next, metrics_->due());
  return next;
}

bool Driver::serves() const { return connection_.connected() && state_.statusKnown(); }

Driver::Clock::time_point Driver::nextLook() const {
  using DOdaCommon::kit::kPollingCycle;
  const DOdaCommon::kit::ModuleAnswers& heard = answers();
  if (!connection_.connected()) return Clock::time_point::max();
  // Most values come without a document: at the library's own pace while
  // they come, in the first cycle, then every second while some are still
  // to come.
  if (!heard.roundComplete()) {
    const bool starting = lastLook_ - connectedAt_ < kPollingCycle;
    return lastLook_ + (starting
                            ? std::chrono::duration_cast<Clock::duration>(DOdaCommon::kPollingPass)
                            : std::chrono::seconds(1));
  }
  // Then only when no document has shown an answer for a while; a look
  // that sees none waits a pass for it (getHBXTQInfo), so two half a
  // second apart cannot both miss an answering module.
  return std::max(heard.lastHeard() + kSilentAfter - kLookBeforeSilence,
                  lastLook_ + std::chrono::milliseconds(500));
}

void Driver::stop() {
  if (metrics_) metrics_->flush();
}

void Driver::take(const Message& message, Clock::time_point now) {
  switch (message.kind) {
    case Message::Kind::kEmergency:
      logMessage(LOG_WARNING, "module: %s", hbxtq_text::visibleBytes(message.text).c_str());
      // One queued from a device already dropped is no emergency of this one.
      if (!current(message)) break;
      follow(connection_.emergency(message.at));
      state_.onEmergency(message.text, message.at);
      if (metrics_) metrics_->event(now, message.text);
      break;
    case Message::Kind::kDocument:
    case Message::Kind::kSnapshot: {
      if (!current(message)) break;
      ModuleValues values = message.values;
      const bool fromEvent = message.kind == Message::Kind::kDocument;
      if (fromEvent && !hbxtq_host::readDocument(message.text, &values, nullptr)) {
        logMessage(LOG_WARNING, "not an information document: %s",
                   hbxtq_text::visibleBytes(message.text).c_str());
        break;
      }
      if (!fromEvent && !message.connected) {
        // The library closed the port: its own word of the hang-up may come later.
        follow(connection_.hungUp("port hung up: " + port_, message.at));
        break;
      }
      if (fromEvent) {
        follow(connection_.document(values, message.at));
      } else {
        follow(connection_.record(values, message.at));
        lastLook_ = message.at;
      }
      // Only what is the module's: a value not yet its is none (not the record's start value).
      const hbxtq_host::Readings readings = DOdaCommon::kit::knownReadings(values, answers());
      state_.onValues(readings, message.at);
      if (metrics_ && fromEvent) metrics_->event(now);
      if (metrics_) metrics_->values(readings, now);
      break;
    }
    case Message::Kind::kLinkUp:
      logMessage(LOG_INFO, "opened %s", port_.c_str());
      outageWhy_.clear();
      linkConnection_ = message.connection;
      // A new device object: nothing of the last connection is the module's.
      state_.connected();
      connectedAt_ = lastLook_ = message.at;
      follow(connection_.opened(message.look, message.at));
      break;
    case Message::Kind::kOpenFailed: {
      follow(connection_.openFailed(message.text, message.look, message.at));
      // Once an outage, and again only when the reason changes.
      if (message.text != outageWhy_) {
        logMessage(LOG_WARNING, "cannot open %s: %s", port_.c_str(), message.text.c_str());
        outageWhy_ = message.text;
      }
      logMessage(LOG_WARNING, "cannot open %s: trying again in %lld s", port_.c_str(),
                 static_cast<long long>(connection_.wait().count()));
      // The port would not open: upsdrvctl start shows why, and goes on.
      ready();
      break;
    }
    case Message::Kind::kDropped:
      follow(connection_.dropped(message.at));
      break;
    case Message::Kind::kHungUp:
      if (current(message)) follow(connection_.hungUp("port hung up: " + port_, message.at));
      break;
    case Message::Kind::kName:
      follow(connection_.name(port_, message.look, message.at));
      break;
    case Message::Kind::kUnreadable:
      // Every one posted since it was taken: the latest was no later than now.
      unreadableWaiting_ = false;
      connection_.unreadableReply(now);
      break;
    case Message::Kind::kSettingDone:
      // The exchange held the receive thread; an accepted setting starts its cycle over.
      connection_.exchangeDone(message.at);
      if (message.outcome == Outcome::kSuccess) {
        const VariableRow* row = findVariable(message.name);
        if (row != nullptr) state_.onSetting(row->setting, message.value);
        publish(message.name, message.value);
        // Whether the ride-through was long enough before cannot be told
        // here: the document the accepted setting raises may have shown the
        // new delay first. A setting that leaves it too short is told.
        if (row != nullptr && row->setting != Setting::kNone && state_.rideThroughTooShort()) {
          logMessage(LOG_WARNING, "SET %s \"%s\": %s", message.name.c_str(), message.value.c_str(),
                     state_.lowReason().c_str());
        }
      }
      ups_->answer(message.client, message.tracking, message.outcome);
      break;
  }
}

void Driver::refresh(Clock::time_point now) {
  follow(connection_.tick(now));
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
    // Writable once a setting is taken (set() says why not before).
    if (row != nullptr && row->setting != Setting::kNone && answers().roundComplete()) {
      ups_->makeWritable(row->name, row->min, row->max);
    }
  }
  ups_->publishStatus(status, state_.lowReason());
  const bool fresh = serves();
  if (fresh && !wasFresh_) {
    logMessage(LOG_INFO, "the module answers: data fresh");
  } else if (!fresh && wasFresh_) {
    logMessage(LOG_WARNING, "no answer from the module: data stale");
  }
  wasFresh_ = fresh;
  ups_->setFresh(fresh);
  // Something true to serve: upsdrvctl start returns, upsd serves it.
  if (fresh) ready();
  link_->lookAt(nextLook());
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
  long value = 0;
  if (!hbxtq_text::parseWhole(message.value, &value) || value < row->min || value > row->max) {
    logClientMessage(LOG_WARNING, "SET %s \"%s\": not a whole number from %d to %d",
                     message.name.c_str(), message.value.c_str(), row->min, row->max);
    return ups_->answer(client, message.tracking, Outcome::kInvalid);
  }
  if (!answers().roundComplete()) {
    // A setting forces the module flag and starts the polling cycle over:
    // until every value is the module's, that would make values still at
    // the record's start look answered.
    logClientMessage(LOG_WARNING, "SET %s: not every value of the module's is in yet",
                     message.name.c_str());
    return ups_->answer(client, message.tracking, Outcome::kFailed);
  }
  SettingJob job;
  job.client = client;
  job.tracking = message.tracking;
  job.name = row->name;
  job.setting = row->setting;
  job.value = static_cast<int>(value);  // within the row's range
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
