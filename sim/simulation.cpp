#include "simulation.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "linked_pty.h"
#include "physical_model.h"
#include "scenario.h"
#include "trace.h"

namespace hbxtq_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(20);  // real time between model steps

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

}  // namespace

struct Simulation::Impl {
  Options options;
  Scenario scenario;
  std::unique_ptr<Trace> trace;
  std::unique_ptr<LinkedPty> pty;
  std::unique_ptr<ModuleSim> module;
  std::unique_ptr<PhysicalModel> model;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Status status;
  bool stop = false;
  std::function<void(const std::string&)> reporter;
  std::thread thread;

  double clock = 0;  // model seconds, the player's own copy
  size_t next = 0;   // the next step to play

  void say(const std::string& what);
  void apply(const Step& step);
  void publish(bool finished);
  void run();
};

void Simulation::Impl::say(const std::string& what) {
  char at[32];
  std::snprintf(at, sizeof at, "%8.3f ", clock);
  const std::string line = at + what;
  if (trace) trace->note(line);
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex);
    status.lastHappening = line;
    hook = reporter;
  }
  if (hook) hook(line);
}

void Simulation::Impl::apply(const Step& step) {
  switch (step.kind) {
    case StepKind::Cut:
      model->cutInput();
      break;
    case StepKind::Restore:
      model->restoreInput();
      break;
    case StepKind::Temperature:
      model->setTemperature(step.value, step.over);
      break;
    case StepKind::Ambient:
      model->setAmbient(step.value, step.over);
      break;
    case StepKind::HotThreshold:
      model->setHotThreshold(step.value);
      break;
    case StepKind::DischargeRate:
      model->setDischargeRate(step.value);
      break;
    case StepKind::ChargeRate:
      model->setChargeRate(step.value);
      break;
    case StepKind::Capacity:
      model->setCapacity(step.value);
      break;
    case StepKind::BatteryLife:
      model->setBatteryLife(static_cast<unsigned>(step.value));
      break;
    case StepKind::InputLostDelay:
      module->setInputLostDelay(static_cast<uint16_t>(step.value));
      break;
    case StepKind::CutOffDelay:
      module->setCutOffDelay(static_cast<uint16_t>(step.value));
      break;
    case StepKind::OverVoltage:
      model->emergency('4');
      break;
    case StepKind::GaugeLost:
      model->emergency('2');
      break;
    case StepKind::EepromFault:
      model->emergency('3');
      break;
    case StepKind::Emergency:
      model->emergency(static_cast<char>('0' + step.value));
      break;
    case StepKind::Silent:
      model->setSilent(true);
      break;
    case StepKind::Talk:
      model->setSilent(false);
      break;
    case StepKind::Unplug: {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pty->plugged()) break;
        module->detach();  // before the descriptor is closed under it
        pty->unplug();
        status.plugged = false;
      }
      say("unplugged: the master is closed, the host's line is dead");
      break;
    }
    case StepKind::Plug: {
      std::string error;
      std::string slave;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (pty->plugged()) break;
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
    case StepKind::Send:
      module->sendLine(step.text);
      break;
    case StepKind::LineEnd:
      module->setLineEnd(step.text);
      break;
    case StepKind::Stop:
      break;
  }
}

void Simulation::Impl::publish(bool finished) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    status.modelSeconds = clock;
    status.dcInput = model->dcInput();
    status.outputOn = model->outputOn();
    status.capacity = model->capacity();
    status.batteryMillivolts = model->millivolts();
    status.temperature = model->temperature();
    status.finished = status.finished || finished;
  }
  changed.notify_all();
}

void Simulation::Impl::run() {
  auto last = Clock::now();
  bool listening = !options.waitForHost;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_for(lock, kTick, [&] { return stop; })) return;
    }
    const auto now = Clock::now();
    const double real = std::chrono::duration<double>(now - last).count();
    last = now;
    if (!listening) {
      listening = module->commandsReceived() > 0;
      if (listening) say("the host is there: the clock starts");
      continue;
    }
    if (status.finished) continue;
    const double until = clock + real * options.speed;
    bool finished = false;
    while (next < scenario.steps.size() && scenario.steps[next].at <= until) {
      const Step& step = scenario.steps[next++];
      model->advance(step.at - clock);
      clock = step.at;
      say(std::string(stepName(step.kind)) + " (line " + std::to_string(step.line) + ")");
      apply(step);
      if (step.kind == StepKind::Stop) {
        finished = true;
        break;
      }
    }
    if (!finished) {
      model->advance(until - clock);
      clock = until;
    }
    publish(finished);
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
  impl->model = std::make_unique<PhysicalModel>(*impl->module,
                                                [raw](const std::string& what) { raw->say(what); });
  impl->options = std::move(options);
  impl->publish(false);
  try {
    impl->thread = std::thread(&Impl::run, raw);
  } catch (const std::system_error& e) {
    *error = std::string("simulation thread: ") + e.what();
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
  impl_->changed.notify_all();
  impl_->thread.join();
  // The module lets go of the master before the pseudo-terminal closes it.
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
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->reporter = std::move(reporter);
}

ModuleSim& Simulation::module() { return *impl_->module; }

}  // namespace hbxtq_sim
