#include "module_link.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host-support/port_diagnosis.h"
#include "host-support/port_names.h"
#include "nut-framework/log.h"
#include "wait/poll_timeout.h"

namespace hbxtq_nut {

namespace {

// Where the port's name cannot be watched, it is looked at this often.
constexpr std::chrono::seconds kNameLookEvery{1};
constexpr char kThreadName[] = "hbxtq-link";

}  // namespace

ModuleLink::ModuleLink(std::string port, Mailbox* mailbox)
    : port_(std::move(port)), mailbox_(mailbox) {
  // Without it the thread cannot be woken: it wakes on its own instead.
  if (!wake_.ok()) logMessage(LOG_WARNING, "cannot make the link's pipe: %s", std::strerror(errno));
}

ModuleLink::~ModuleLink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.wake();
  if (thread_.joinable()) thread_.join();
  drop();
}

void ModuleLink::start() { thread_ = std::thread(&ModuleLink::run, this); }

void ModuleLink::reconnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reconnect_ = true;
  }
  wake_.wake();
}

void ModuleLink::healthy() {
  std::lock_guard<std::mutex> lock(mutex_);
  backOff_.reset();
}

void ModuleLink::lookAt(Clock::time_point when) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool sooner = when < lookAt_;
    lookAt_ = when;
    // A later one: the thread finds it when it wakes for the earlier.
    if (!sooner) return;
  }
  wake_.wake();
}

void ModuleLink::hungUp() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hungUp_ = true;
  }
  wake_.wake();
}

std::chrono::seconds ModuleLink::nextBackOff() {
  std::lock_guard<std::mutex> lock(mutex_);
  return backOff_.next();
}

bool ModuleLink::withDevice(const std::function<void(DOdaCommon::atHBXTQ&)>& use) {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  if (device_ == nullptr) return false;
  use(*device_);
  return true;
}

void ModuleLink::onEvent(int type, std::string text) {
  Message message;
  message.kind =
      type == DOdaCommon::CB_EMERGENCY ? Message::Kind::kEmergency : Message::Kind::kDocument;
  message.text = std::move(text);
  mailbox_->post(std::move(message));
}

bool ModuleLink::open() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  // A stable link (by-id) may point at another device after a plug-back.
  const hbxtq_host::PortChoice choice = hbxtq_host::choosePort(port_);
  if (!choice.refusal.empty()) return false;  // whyNotOpened says why
  {
    // What the library said of a port before this one is no word of this one.
    std::lock_guard<std::mutex> flags(mutex_);
    hungUp_ = false;
  }
  DOdaCommon::atHBXTQ* device = nullptr;
  // The library's receive thread is made now and takes this thread's name:
  // named for what it is, so that top -H tells the two apart.
  (void)pthread_setname_np(pthread_self(), "hbxtq-receive");
  const int rc = DOdaUPSGetDevice(&device, choice.name, this);
  (void)pthread_setname_np(pthread_self(), kThreadName);
  if (rc == 0 && device != nullptr && device->getSerialStatus()) {
    device_ = device;
    watch_ = std::make_unique<hbxtq_host::PortWatch>(choice.name);
    names_ = std::make_unique<hbxtq_host::NameChanges>(choice.name);
    return true;
  }
  // An object that could not connect is of no use; the next try makes a new one.
  (void)DOdaUPSDelDevice();
  return false;
}

void ModuleLink::drop() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  names_.reset();
  if (device_ == nullptr) return;
  device_ = nullptr;
  watch_.reset();
  (void)DOdaUPSDelDevice();
}

std::string ModuleLink::hangUp(bool said) {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  if (!watch_) return "";
  // The library says so before it closes the port: its word is enough.
  return watch_->hangUp(!said && device_ != nullptr && device_->getSerialStatus());
}

void ModuleLink::down(const std::string& why) {
  Message message;
  message.kind = Message::Kind::kLinkDown;
  message.text = why;
  mailbox_->post(message);
}

void ModuleLink::sleep(Clock::time_point until) {
  pollfd fds[] = {{wake_.fd(), POLLIN, 0}, {names_ ? names_->fd() : -1, POLLIN, 0}};
  const bool watched = names_ && names_->ok();
  if (!wake_.ok() || (device_ != nullptr && !watched))
    until = std::min(until, Clock::now() + kNameLookEvery);
  if (poll(fds, std::size(fds), hbxtq_wait::pollTimeout(until, Clock::now())) < 0 &&
      errno != EINTR) {
    logMessage(LOG_WARNING, "the link's poll: %s", std::strerror(errno));
    std::this_thread::sleep_for(kNameLookEvery);  // at least do not spin
    return;
  }
  if (fds[0].revents != 0) wake_.drain();
  // What changed is found by looking at the name (hangUp), not kept.
  if (fds[1].revents != 0) (void)names_->changed();
}

void ModuleLink::run() {
  // So that top -H and the benchmarks tell the threads apart; a name is no must.
  (void)pthread_setname_np(pthread_self(), kThreadName);
  Clock::time_point nextTry = Clock::now();
  for (;;) {
    bool again = false, said = false, look = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      again = reconnect_;
      reconnect_ = false;
      said = hungUp_;
      look = Clock::now() >= lookAt_;
    }

    bool haveDevice = withDevice([](DOdaCommon::atHBXTQ&) {});
    if (again && haveDevice) {
      drop();
      haveDevice = false;
      const std::chrono::seconds backOff = nextBackOff();
      nextTry = Clock::now() + backOff;
      logMessage(LOG_NOTICE, "no answer from the module on %s: opening it again in %lld s",
                 port_.c_str(), static_cast<long long>(backOff.count()));
    }
    const std::string hungUp = haveDevice ? hangUp(said) : std::string();
    if (!hungUp.empty()) {
      // Noticed at once: stale now, not after a silent cycle.
      drop();
      haveDevice = false;
      const std::chrono::seconds backOff = nextBackOff();
      nextTry = Clock::now() + backOff;
      logMessage(LOG_WARNING, "%s: opening it again in %lld s", hungUp.c_str(),
                 static_cast<long long>(backOff.count()));
      down(hungUp);
    }
    if (!haveDevice && Clock::now() >= nextTry) {
      if (open()) {
        logMessage(LOG_INFO, "opened %s", port_.c_str());
        Message up;
        up.kind = Message::Kind::kLinkUp;
        mailbox_->post(up);
        haveDevice = true;
        outageWhy_.clear();
      } else {
        const std::chrono::seconds backOff = nextBackOff();
        nextTry = Clock::now() + backOff;
        // Once an outage, and again only when the reason changes.
        std::string why =
            hbxtq_host::whyNotOpened(hbxtq_host::choosePort(port_), hbxtq_host::Opener::kDriver);
        if (why != outageWhy_) {
          logMessage(LOG_WARNING, "cannot open %s: %s", port_.c_str(), why.c_str());
          outageWhy_ = std::move(why);
        }
        logMessage(LOG_WARNING, "cannot open %s: trying again in %lld s", port_.c_str(),
                   static_cast<long long>(backOff.count()));
        down("cannot open " + port_);
      }
    }
    if (haveDevice && look) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lookAt_ = Clock::time_point::max();
      }
      Message snapshot;
      snapshot.kind = Message::Kind::kSnapshot;
      // Before the look: what it shows was so by then at the latest.
      snapshot.at = Clock::now();
      if (withDevice([&](DOdaCommon::atHBXTQ& device) { device.getHBXTQInfo(&snapshot.values); })) {
        mailbox_->post(snapshot);
      }
    }

    Clock::time_point until = haveDevice ? Clock::time_point::max() : nextTry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (haveDevice) until = std::min(until, lookAt_);
      if (reconnect_ || hungUp_ != said) until = Clock::now();
    }
    sleep(until);
  }
}

}  // namespace hbxtq_nut
