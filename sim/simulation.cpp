#include "simulation.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "HBXTQ/messages.h"
#include "HBXTQ/polling.h"
#include "linked_pty.h"
#include "physical_model.h"
#include "scenario.h"
#include "trace.h"

namespace hbxtq_sim {

namespace {

using Clock = std::chrono::steady_clock;

bool isPath(const std::string& name) {
  return name.find('/') != std::string::npos ||
         (name.size() > 4 && name.compare(name.size() - 4, 4, ".scn") == 0);
}

// The scenario text and the name it goes by.
bool loadScenario(const std::string& wanted, std::string* name, std::string* text,
                  std::string* error) {
  *name = wanted.empty() ? "normal" : wanted;
  if (!isPath(*name)) {
    for (const ShippedScenario& shipped : shippedScenarios()) {
      if (*name == shipped.name) {
        *text = shipped.text;
        return true;
      }
    }
    std::string names;
    for (const ShippedScenario& shipped : shippedScenarios())
      names += std::string(names.empty() ? "" : ", ") + shipped.name;
    *error = "no shipped scenario " + *name + " (there are " + names +
             "; a file is named by a path with a '/' or ending in .scn)";
    return false;
  }
  return readScenarioFile(*name, text, error);
}

// Lines kept for a reporter not set yet (the first steps come at once).
constexpr size_t kUnreportedLines = 256;

// What a host of the library asks in one polling round, once it has the
// version it asks for first, is the library's own list (HBXTQ/polling.h);
// a NUT driver, for one, publishes nothing before it has every answer. The
// list holds the host's bytes: a command the module read, with its CR.
std::string queryOf(const std::string& command) { return command + "\r"; }

// The model's clock against real time: it runs at `speed` from (modelAt,
// realAt), or stands while a host is waited for.
struct ModelClock {
  double modelAt = 0;
  Clock::time_point realAt = Clock::now();
  bool standing = false;

  double at(Clock::time_point now, double speed) const {
    return standing ? modelAt
                    : modelAt + std::chrono::duration<double>(now - realAt).count() * speed;
  }
  // Real time at which the model's clock shows `model`.
  Clock::time_point when(double model, double speed) const {
    return realAt + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>((model - modelAt) / speed));
  }
  void stand(double model) {
    modelAt = model;
    standing = true;
  }
  void run(double model, Clock::time_point now) {
    modelAt = model;
    realAt = now;
    standing = false;
  }
};

}  // namespace

struct Simulation::Impl {
  Options options;
  Scenario scenario;
  std::unique_ptr<Trace> trace;
  std::unique_ptr<LinkedPty> pty;
  std::unique_ptr<ModuleSim> module;
  std::unique_ptr<PhysicalModel> model;

  // The model and the story's place in it. Two threads bring them up to
  // now: the simulation's own (at a step, at the model's next change) and
  // the module's (just before it answers the host, so the answer is
  // current). Taken before `mutex`.
  std::mutex modelMutex;
  double clock = 0;  // model seconds the model has been advanced to
  size_t next = 0;   // the next step to play
  ModelClock timeline;
  // While the clock stands for the host: its first command (the option),
  // or the queries of a full round not yet answered (wait-for-round), as
  // the host writes them.
  enum class Waiting { kNo, kFirstCommand, kRound } waiting = Waiting::kNo;
  std::set<std::string> roundLeft;
  bool versionTold = false;  // ATF0 answered since the line was plugged in
  bool done = false;         // reached stop

  // What others may see, and the simulation's thread's wake-ups.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // the status, for waitUntil
  std::condition_variable woken;            // the simulation's thread
  Status status;
  bool stop = false;
  bool poked = false;  // the module's thread moved the next wake-up
  size_t wakeUps = 0;
  // The reporter hears every line once, in order: what was said before it
  // was set waits for it. Taken before `mutex`.
  std::mutex reportMutex;
  std::function<void(const std::string&)> reporter;
  std::vector<std::string> unreported;
  std::thread thread;

  // A line for the trace and the reporter, at the model's clock (`clock`,
  // or the moment within an advance the model says it happened).
  void say(const std::string& what);
  void say(double modelSeconds, const std::string& what);
  // Plays what is due by `now` (steps only on the simulation's thread).
  void catchUp(std::unique_lock<std::mutex>& model, Clock::time_point now, bool playSteps);
  void apply(std::unique_lock<std::mutex>& model, const Step& step);
  void waitFor(Waiting what);
  void heard(const ModuleSim& answering, const std::string& command);
  Clock::time_point nextWakeUp() const;
  void publish();
  void poke();
  void run();
};

void Simulation::Impl::say(const std::string& what) { say(clock, what); }

void Simulation::Impl::say(double modelSeconds, const std::string& what) {
  char at[32];
  std::snprintf(at, sizeof at, "%8.3f ", modelSeconds);
  const std::string line = at + what;
  if (trace) trace->note(line);
  std::lock_guard<std::mutex> reporting(reportMutex);
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex);
    status.lastHappening = line;
    hook = reporter;
    if (!hook && unreported.size() < kUnreportedLines) unreported.push_back(line);
  }
  if (hook) hook(line);
}

void Simulation::Impl::waitFor(Waiting what) {
  waiting = what;
  timeline.stand(clock);
  roundLeft.clear();
  if (what == Waiting::kRound) {
    for (const DOdaCommon::PolledQuery& q : DOdaCommon::kPollingRound) roundLeft.insert(q.command);
    if (!versionTold) roundLeft.insert(DOdaCommon::kVersionQuery);
    say("waiting for the host to finish a polling round: the clock stands");
  }
}

// On the module's thread, before the answer to `command` goes out. The
// module comes as it is (not through `module`, which its destruction resets
// while this may still run).
void Simulation::Impl::heard(const ModuleSim& answering, const std::string& command) {
  std::unique_lock<std::mutex> lock(modelMutex);
  const auto now = Clock::now();
  const bool answered = answering.answers(command);
  if (answered && queryOf(command) == DOdaCommon::kVersionQuery) versionTold = true;
  bool moved = false;
  if (waiting == Waiting::kFirstCommand) {
    waiting = Waiting::kNo;
    timeline.run(clock, now);
    say("the host is there: the clock starts");
    moved = true;
  } else if (waiting == Waiting::kRound && answered && roundLeft.erase(queryOf(command)) != 0 &&
             roundLeft.empty()) {
    waiting = Waiting::kNo;
    timeline.run(clock, now);
    say("the host has had a full polling round: the clock runs again");
    moved = true;
  }
  catchUp(lock, now, false);
  lock.unlock();
  // A setting moves the model's next change (the delays); the end of a
  // wait lets the story go on.
  if (moved || ModuleSim::isSetting(command)) poke();
}

void Simulation::Impl::catchUp(std::unique_lock<std::mutex>& lock, Clock::time_point now,
                               bool playSteps) {
  if (done) return;
  double until = timeline.at(now, options.speed);
  while (playSteps && waiting == Waiting::kNo && next < scenario.steps.size() &&
         scenario.steps[next].at <= until) {
    const Step& step = scenario.steps[next++];
    model->advance(step.at - clock);
    clock = step.at;
    say(std::string(stepName(step.kind)) + " (line " + std::to_string(step.line) + ")");
    apply(lock, step);
    if (step.kind == StepKind::kStop) {
      done = true;
      publish();
      if (options.onFinished) options.onFinished();
      return;
    }
    until = timeline.at(now, options.speed);
  }
  // Steps are the simulation thread's: the module's thread stops short of one.
  if (next < scenario.steps.size()) until = std::min(until, scenario.steps[next].at);
  if (until > clock) {
    model->advance(until - clock);
    clock = until;
  }
  publish();
}

void Simulation::Impl::apply(std::unique_lock<std::mutex>& lock, const Step& step) {
  switch (step.kind) {
    case StepKind::kCut:
      model->cutInput();
      break;
    case StepKind::kRestore:
      model->restoreInput();
      break;
    case StepKind::kTemperature:
      model->setTemperature(step.value, step.over);
      break;
    case StepKind::kAmbient:
      model->setAmbient(step.value, step.over);
      break;
    case StepKind::kHotThreshold:
      model->setHotThreshold(step.value);
      break;
    case StepKind::kDischargeRate:
      model->setDischargeRate(step.value);
      break;
    case StepKind::kChargeRate:
      model->setChargeRate(step.value);
      break;
    case StepKind::kCapacity:
      model->setCapacity(step.value);
      break;
    case StepKind::kBatteryLife:
      model->setBatteryLife(static_cast<unsigned>(step.value));
      break;
    case StepKind::kInputLostDelay:
      module->setInputLostDelay(static_cast<uint16_t>(step.value));
      break;
    case StepKind::kCutOffDelay:
      module->setCutOffDelay(static_cast<uint16_t>(step.value));
      break;
    case StepKind::kOverVoltage:
      model->emergency(DOdaCommon::kEmergencyOverVoltage);
      break;
    case StepKind::kGaugeLost:
      model->emergency(DOdaCommon::kEmergencyGaugeLost);
      break;
    case StepKind::kEepromFault:
      model->emergency(DOdaCommon::kEmergencyEepromFail);
      break;
    case StepKind::kEmergency:
      model->emergency(static_cast<char>('0' + step.value));
      break;
    case StepKind::kSilent:
      model->setSilent(true);
      break;
    case StepKind::kTalk:
      model->setSilent(false);
      break;
    case StepKind::kUnplug: {
      // Only this thread changes the pseudo-terminal; others read it under `mutex`.
      if (!pty->plugged()) break;
      // The module's thread may be waiting for the model's lock to answer:
      // let go of it while the module lets go of the descriptor.
      lock.unlock();
      module->detach();  // before the descriptor is closed under it
      lock.lock();
      {
        std::lock_guard<std::mutex> guard(mutex);
        pty->unplug();
        status.plugged = false;
      }
      versionTold = false;  // a host finds the module anew
      say("unplugged: the master is closed, the host's line is dead");
      break;
    }
    case StepKind::kPlug: {
      if (pty->plugged()) break;
      std::string error;
      std::string slave;
      {
        std::lock_guard<std::mutex> guard(mutex);
        if (pty->plugBack(&error)) {
          if (module->attach(pty->masterFd())) {
            status.plugged = true;
            slave = pty->slavePath();
          } else {
            error = "the new master cannot be used";
            pty->unplug();
          }
        }
      }
      say(slave.empty() ? "plug back failed: " + error
                        : "plugged back: " + slave + " behind the same link");
      break;
    }
    case StepKind::kSend:
      module->sendLine(step.text);
      break;
    case StepKind::kLineEnd:
      module->setLineEnd(step.text);
      break;
    case StepKind::kWaitForRound:
      waitFor(Waiting::kRound);
      break;
    case StepKind::kStop:
      break;
  }
}

void Simulation::Impl::publish() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    status.modelSeconds = clock;
    status.dcInput = model->dcInput();
    status.outputOn = model->outputOn();
    status.capacity = model->capacity();
    status.batteryMillivolts = model->millivolts();
    status.temperature = model->temperature();
    status.waitingForHost = waiting != Waiting::kNo;
    status.finished = done;
  }
  changed.notify_all();
}

void Simulation::Impl::poke() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    poked = true;
  }
  woken.notify_one();
}

// When the next step is due or the model may change by itself; max() for
// never (the host's commands and pokes wake the thread meanwhile).
Clock::time_point Simulation::Impl::nextWakeUp() const {
  if (done || waiting != Waiting::kNo) return Clock::time_point::max();
  double at = clock + model->nextChange();
  if (next < scenario.steps.size()) at = std::min(at, scenario.steps[next].at);
  if (at >= PhysicalModel::kNever) return Clock::time_point::max();
  // A step at least a millisecond long, so a change due now cannot spin.
  return std::max(timeline.when(at, options.speed), Clock::now() + std::chrono::milliseconds(1));
}

void Simulation::Impl::run() {
  for (;;) {
    Clock::time_point wake;
    {
      std::unique_lock<std::mutex> model(modelMutex);
      catchUp(model, Clock::now(), true);
      wake = nextWakeUp();
    }
    std::unique_lock<std::mutex> lock(mutex);
    auto due = [&] { return stop || poked; };
    if (wake == Clock::time_point::max()) {
      woken.wait(lock, due);
    } else {
      woken.wait_until(lock, wake, due);
    }
    if (stop) return;
    poked = false;
    ++wakeUps;
  }
}

// ---- The public face -----------------------------------------------------------

std::unique_ptr<Simulation> Simulation::start(Options options, std::string* error) {
  if (!(options.speed > 0 && options.speed <= kMaxSpeed)) {
    *error = "the speed must be above 0 and at most " + std::to_string(static_cast<int>(kMaxSpeed));
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  std::string name, text;
  if (!loadScenario(options.scenario, &name, &text, error) ||
      !parseScenario(text, name, &impl->scenario, error))
    return nullptr;

  LinkedPty::Owner owner;
  if (!options.slaveOwner.empty() && !LinkedPty::lookUpOwner(options.slaveOwner, &owner, error))
    return nullptr;
  if (!options.traceFile.empty()) {
    impl->trace = Trace::open(options.traceFile, error);
    if (!impl->trace) return nullptr;
    impl->trace->onFailure(options.onTraceFailure);
  }
  impl->pty = LinkedPty::create(options.dir, options.tempPrefix, error, owner);
  if (!impl->pty) return nullptr;
  impl->module = options.module.build(impl->pty->masterFd(), error);
  if (!impl->module) return nullptr;
  if (impl->trace) {
    Trace* trace = impl->trace.get();
    impl->module->setTap([trace](char direction, const std::string& bytes, bool lineDone) {
      trace->bytes(direction, bytes, lineDone);
    });
  }
  Impl* raw = impl.get();
  impl->model = std::make_unique<PhysicalModel>(
      *impl->module, [raw](double at, const std::string& what) { raw->say(at, what); });
  impl->options = std::move(options);
  if (impl->options.waitForHost) impl->waitFor(Impl::Waiting::kFirstCommand);
  impl->module->setCommandHook([raw, module = impl->module.get()](const std::string& command) {
    raw->heard(*module, command);
  });
  impl->publish();
  try {
    impl->thread = std::thread(&Impl::run, raw);
  } catch (const std::system_error& e) {
    *error = std::string("simulation thread: ") + e.what();
    impl->module.reset();  // its thread calls into the model: gone before the model
    return nullptr;
  }
  return std::unique_ptr<Simulation>(new Simulation(std::move(impl)));
}

Simulation::Simulation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Simulation::~Simulation() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->woken.notify_one();
  impl_->changed.notify_all();
  impl_->thread.join();
  // The module's thread stops (it may be in the hook) before the model goes,
  // and lets go of the master before the pseudo-terminal closes it.
  impl_->module.reset();
  impl_->pty.reset();
}

const char* Simulation::portName() const { return LinkedPty::kPortName; }
const std::string& Simulation::dir() const { return impl_->pty->dir(); }
std::string Simulation::linkPath() const { return impl_->pty->linkPath(); }
const std::string& Simulation::scenarioName() const { return impl_->scenario.name; }

std::string Simulation::slavePath() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->pty->slavePath();
}

bool Simulation::finished() const { return status().finished; }

Simulation::Status Simulation::status() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->status;
}

bool Simulation::waitUntil(const std::function<bool(const Status&)>& condition,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->status); });
}

void Simulation::setReporter(std::function<void(const std::string&)> reporter) {
  std::lock_guard<std::mutex> reporting(impl_->reportMutex);
  std::vector<std::string> early;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->reporter = reporter;
    early.swap(impl_->unreported);
  }
  if (reporter) {
    for (const std::string& line : early) reporter(line);
  }
}

ModuleSim& Simulation::module() { return *impl_->module; }

size_t Simulation::wakeUps() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->wakeUps;
}

}  // namespace hbxtq_sim
