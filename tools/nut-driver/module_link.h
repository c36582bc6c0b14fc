// The driver's one device object of the library, on a thread of its own:
// opens the port, looks at the values once a second (getHBXTQInfo may wait
// 200 ms, so never on the socket loop) and, when asked or when the port
// hung up (an adapter pulled out: the library's device is no longer
// connected, or the name leads elsewhere), drops the device and opens the
// port again after the back-off (host-support/backoff.h). The library's events go to the mailbox as
// they come.
#ifndef HBXTQ_NUT_MODULE_LINK_H
#define HBXTQ_NUT_MODULE_LINK_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "host-support/backoff.h"
#include "host-support/port_watch.h"
#include "mailbox.h"

namespace hbxtq_nut {

class ModuleLink : private DOdaCommon::IatCallBack {
 public:
  // `port` as configured (see host-support/port_names.h); `mailbox`
  // outlives the link.
  ModuleLink(std::string port, Mailbox* mailbox);
  // Stops the thread and destroys the device.
  ~ModuleLink();
  ModuleLink(const ModuleLink&) = delete;
  ModuleLink& operator=(const ModuleLink&) = delete;

  void start();
  // Drops the device and opens the port again after the back-off.
  void reconnect();
  // The module answers: the next back-off starts again at its first wait.
  void healthy();
  // Runs `use` with the device, which stays alive meanwhile; false (and
  // `use` not called) while there is none.
  bool withDevice(const std::function<void(DOdaCommon::atHBXTQ&)>& use);

 private:
  using Clock = std::chrono::steady_clock;
  // Library's receive thread: hand over and return at once.
  void onEvent(int type, std::string text) override;
  void run();
  bool open();
  void drop();
  // Why the port hung up, "" while it has not.
  std::string hangUp();
  // Tells the socket loop there is no port, and why.
  void down(const std::string& why);
  std::chrono::seconds nextBackOff();

  const std::string port_;
  Mailbox* const mailbox_;
  std::mutex deviceMutex_;  // the device's lifetime; held for each use
  DOdaCommon::atHBXTQ* device_ = nullptr;
  std::unique_ptr<hbxtq_host::PortWatch> watch_;  // the name the device was opened by
  std::string outageWhy_;  // the run thread's: why the port did not open, as logged
  std::mutex mutex_;       // the fields below
  std::condition_variable wake_;
  bool stop_ = false;
  bool reconnect_ = false;
  hbxtq_host::Backoff backOff_;
  std::thread thread_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MODULE_LINK_H
