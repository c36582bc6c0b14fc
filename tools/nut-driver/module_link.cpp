#include "module_link.h"

#include <algorithm>

#include "host-support/port_diagnosis.h"
#include "host-support/port_names.h"
#include "nut-framework/log.h"

namespace hbxtq_nut {

ModuleLink::ModuleLink(std::string port, Mailbox* mailbox)
    : port_(std::move(port)), mailbox_(mailbox) {}

ModuleLink::~ModuleLink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  drop();
}

void ModuleLink::start() { thread_ = std::thread(&ModuleLink::run, this); }

void ModuleLink::reconnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reconnect_ = true;
  }
  wake_.notify_all();
}

void ModuleLink::healthy() {
  std::lock_guard<std::mutex> lock(mutex_);
  backOff_.reset();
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
  DOdaCommon::atHBXTQ* device = nullptr;
  const int rc = DOdaUPSGetDevice(&device, choice.name, this);
  if (rc == 0 && device != nullptr && device->getSerialStatus()) {
    device_ = device;
    watch_ = std::make_unique<hbxtq_host::PortWatch>(choice.name);
    return true;
  }
  // An object that could not connect is of no use; the next try makes a new one.
  (void)DOdaUPSDelDevice();
  return false;
}

void ModuleLink::drop() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  if (device_ == nullptr) return;
  device_ = nullptr;
  watch_.reset();
  (void)DOdaUPSDelDevice();
}

std::string ModuleLink::hangUp() {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  return watch_ ? watch_->hangUp(device_ != nullptr && device_->getSerialStatus()) : std::string();
}

void ModuleLink::down(const std::string& why) {
  Message message;
  message.kind = Message::Kind::kLinkDown;
  message.text = why;
  mailbox_->post(message);
}

void ModuleLink::run() {
  Clock::time_point nextTry = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const bool again = reconnect_;
    reconnect_ = false;
    lock.unlock();

    bool haveDevice = withDevice([](DOdaCommon::atHBXTQ&) {});
    if (again && haveDevice) {
      drop();
      haveDevice = false;
      const std::chrono::seconds backOff = nextBackOff();
      nextTry = Clock::now() + backOff;
      logMessage(LOG_NOTICE, "no answer from the module on %s: opening it again in %lld s",
                 port_.c_str(), static_cast<long long>(backOff.count()));
    }
    const std::string hungUp = haveDevice ? hangUp() : std::string();
    if (!hungUp.empty()) {
      // Noticed within a look: stale at once, not after a silent cycle.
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
    if (haveDevice) {
      Message look;
      look.kind = Message::Kind::kSnapshot;
      if (withDevice([&](DOdaCommon::atHBXTQ& device) { device.getHBXTQInfo(&look.values); })) {
        mailbox_->post(look);
      }
    }

    lock.lock();
    const auto until = haveDevice
                           ? Clock::now() + std::chrono::seconds(1)
                           : std::max(nextTry, Clock::now() + std::chrono::milliseconds(100));
    wake_.wait_until(lock, until, [&] { return stop_ || reconnect_; });
  }
}

}  // namespace hbxtq_nut
