#include "module_link.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HBXTQ/kit/port_diagnosis.h"
#include "HBXTQ/kit/port_names.h"
#include "nut-framework/log.h"
#include "wait/poll_timeout.h"

namespace hbxtq_nut {

namespace kit = DOdaCommon::kit;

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
  dropDevice();
}

void ModuleLink::start() { thread_ = std::thread(&ModuleLink::run, this); }

void ModuleLink::open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  wake_.wake();
}

void ModuleLink::drop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_ = true;
  }
  wake_.wake();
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
  Message message;
  message.kind = Message::Kind::kHungUp;
  post(std::move(message));
}

// The mutex is held throughout `use` and is not recursive, so `use` must not call withDevice, or
// anything else that locks the device, again.
bool ModuleLink::withDevice(const std::function<void(DOdaCommon::atHBXTQ&)>& use) {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  if (device_ == nullptr) return false;
  use(*device_);
  return true;
}

void ModuleLink::post(Message message) {
  message.connection = connection_;
  mailbox_->post(std::move(message));
}

void ModuleLink::onEvent(int type, std::string text) {
  Message message;
  message.kind =
      type == DOdaCommon::CB_EMERGENCY ? Message::Kind::kEmergency : Message::Kind::kDocument;
  message.text = std::move(text);
  post(std::move(message));
}

void ModuleLink::openDevice() {
  // A stable link (by-id) may point at another device after a plug-back.
  const kit::PortChoice choice = kit::choosePort(port_);
  Message result;
  result.kind = Message::Kind::kOpenFailed;
  if (choice.refusal.empty()) {
    std::lock_guard<std::mutex> lock(deviceMutex_);
    DOdaCommon::atHBXTQ* device = nullptr;
    // The library's receive thread is made now and takes this thread's name:
    // named for what it is, so that top -H tells the two apart.
    (void)pthread_setname_np(pthread_self(), "hbxtq-receive");
    // What the library says from here on is of the next connection.
    ++connection_;
    const int rc = DOdaUPSGetDevice(&device, choice.name, this);
    (void)pthread_setname_np(pthread_self(), kThreadName);
    if (rc == 0 && device != nullptr && device->getSerialStatus()) {
      device_ = device;
      result.kind = Message::Kind::kLinkUp;
    } else {
      // An object that could not connect is of no use; the next try makes a new one.
      (void)DOdaUPSDelDevice();
    }
  }
  if (result.kind == Message::Kind::kOpenFailed)
    result.text = kit::whyNotOpened(choice, kit::Opener::kDriver);
  result.look = kit::lookAtName(port_);
  posted_ = result.look;
  going_.reset();
  coming_.reset();
  post(std::move(result));
}

void ModuleLink::dropDevice() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  going_.reset();
  coming_.reset();
  if (device_ == nullptr) return;
  device_ = nullptr;
  (void)DOdaUPSDelDevice();
}

void ModuleLink::lookAtName(bool always) {
  const kit::NameLook look = kit::lookAtName(port_);
  if (!always && posted_ && posted_->sameDevice(look)) return;
  posted_ = look;
  Message message;
  message.kind = Message::Kind::kName;
  message.look = look;
  post(std::move(message));
}

void ModuleLink::sleep(Clock::time_point until) {
  // The watch that fits: the name's going while there is a device, its
  // coming while there is none.
  const bool open = withDevice([](DOdaCommon::atHBXTQ&) {});
  if (open && !going_) going_ = std::make_unique<hbxtq_host::NameChanges>(port_);
  if (!open && !coming_) coming_ = std::make_unique<hbxtq_host::NameReturns>(port_);
  const int watchFd = open ? going_->fd() : coming_->fd();
  pollfd fds[] = {{wake_.fd(), POLLIN, 0}, {watchFd, POLLIN, 0}};
  if (!wake_.ok() || watchFd < 0) until = std::min(until, Clock::now() + kNameLookEvery);
  if (poll(fds, std::size(fds), hbxtq_wait::pollTimeout(until, Clock::now())) < 0 &&
      errno != EINTR) {
    logMessage(LOG_WARNING, "the link's poll: %s", std::strerror(errno));
    std::this_thread::sleep_for(kNameLookEvery);  // at least do not spin
    return;
  }
  if (fds[0].revents != 0) wake_.drain();
  if (fds[1].revents == 0) {
    if (watchFd < 0) lookAtName(false);  // looked at on the timer instead
    return;
  }
  // What changed is found by looking at the name, not kept. A return that
  // is not one yet (a folder of the way made) needs a watch of its own.
  const bool changed = open ? going_->changed() : coming_->changed();
  if (!open) coming_.reset();
  if (changed) lookAtName(true);
}

void ModuleLink::run() {
  // So that top -H and the benchmarks tell the threads apart; a name is no must.
  (void)pthread_setname_np(pthread_self(), kThreadName);
  for (;;) {
    bool open = false, drop = false, look = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      std::swap(open, open_);
      std::swap(drop, drop_);
      look = Clock::now() >= lookAt_;
      if (look) lookAt_ = Clock::time_point::max();
    }
    if (drop) {
      dropDevice();
      Message dropped;
      dropped.kind = Message::Kind::kDropped;
      post(std::move(dropped));
    }
    if (open) openDevice();
    if (look) {
      Message snapshot;
      snapshot.kind = Message::Kind::kSnapshot;
      // Before the look: what it shows was so by then at the latest.
      snapshot.at = Clock::now();
      if (withDevice([&](DOdaCommon::atHBXTQ& device) {
            device.getHBXTQInfo(&snapshot.values);
            snapshot.connected = device.getSerialStatus();
          })) {
        post(std::move(snapshot));
      }
    }
    Clock::time_point until = Clock::time_point::max();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      until = open_ || drop_ ? Clock::now() : lookAt_;
    }
    sleep(until);
  }
}

}  // namespace hbxtq_nut
