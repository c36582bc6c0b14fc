// The driver's one device object of the library, on a thread of its own:
// opens the port, looks at the values when the driver asks (getHBXTQInfo
// may wait 200 ms, so never on the socket loop) and, when asked or when the
// port hung up (an adapter pulled out: the library says so, the name goes or
// leads elsewhere), drops the device and opens the port again after the
// back-off (host-support/backoff.h). The library's events go to the mailbox
// as they come.
//
// It sleeps until there is work: a look asked for, the next try at the
// port, a reconnect, the library's word of a hang-up, or a change on the
// way from the port's name to its device (host-support/name_changes.h).
// Where the name cannot be watched, it looks at it every second.
#ifndef HBXTQ_NUT_MODULE_LINK_H
#define HBXTQ_NUT_MODULE_LINK_H

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "host-support/backoff.h"
#include "host-support/name_changes.h"
#include "host-support/port_watch.h"
#include "mailbox.h"
#include "wait/wake_pipe.h"

namespace hbxtq_nut {

class ModuleLink : private DOdaCommon::IatCallBack {
 public:
  using Clock = std::chrono::steady_clock;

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
  // The next look at the values (a snapshot message) at `when`, in place of
  // the one planned; max: none. Once it is made, none is planned. Any thread.
  void lookAt(Clock::time_point when);
  // The library said the port hung up; it closes the port itself. Any
  // thread (the library's receive thread, in its print hook): returns at once.
  void hungUp();
  // Runs `use` with the device, which stays alive meanwhile; false (and
  // `use` not called) while there is none.
  bool withDevice(const std::function<void(DOdaCommon::atHBXTQ&)>& use);

 private:
  // Library's receive thread: hand over and return at once.
  void onEvent(int type, std::string text) override;
  void run();
  bool open();
  void drop();
  // Why the port hung up, "" while it has not.
  std::string hangUp(bool said);
  // Tells the socket loop there is no port, and why.
  void down(const std::string& why);
  std::chrono::seconds nextBackOff();
  // Until `until`, or until woken or the port's name changes.
  void sleep(Clock::time_point until);

  const std::string port_;
  Mailbox* const mailbox_;
  std::mutex deviceMutex_;  // the device's lifetime; held for each use
  DOdaCommon::atHBXTQ* device_ = nullptr;
  std::unique_ptr<hbxtq_host::PortWatch> watch_;  // the name the device was opened by
  // The run thread's: the way to the opened device, watched; why the port
  // did not open, as logged.
  std::unique_ptr<hbxtq_host::NameChanges> names_;
  std::string outageWhy_;
  hbxtq_wait::WakePipe wake_;
  std::mutex mutex_;  // the fields below
  bool stop_ = false;
  bool reconnect_ = false;
  bool hungUp_ = false;
  Clock::time_point lookAt_ = Clock::time_point::max();
  hbxtq_host::Backoff backOff_;
  std::thread thread_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MODULE_LINK_H
