// The driver's hands on the port, on a thread of its own: it opens the port
// and drops the device when the driver's loop says so (the loop lives the
// host kit's connection lifecycle, HBXTQ/kit/connection.h), looks at the
// values when asked (getHBXTQInfo may wait 200 ms, so never on the socket
// loop), and watches the port's name: while the port is open for its going
// (host-support/name_changes.h, NameChanges), while it is away for its
// return (NameReturns). Everything it learns goes to the mailbox, stamped
// with the connection it belongs to, so that a word of a device already
// dropped is never taken for one of the next.
//
// It sleeps until there is work: an open or a drop asked for, a look, a
// change on the way from the port's name to its device. Where the name
// cannot be watched, it looks at it every second, and posts only a change.
#ifndef HBXTQ_NUT_MODULE_LINK_H
#define HBXTQ_NUT_MODULE_LINK_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "HBXTQ.h"
#include "HBXTQ/kit/port_watch.h"
#include "host-support/name_changes.h"
#include "mailbox.h"
#include "wait/wake_pipe.h"

namespace hbxtq_nut {

class ModuleLink : private DOdaCommon::IatCallBack {
 public:
  using Clock = std::chrono::steady_clock;

  // `port` as configured (see HBXTQ/kit/port_names.h); `mailbox` outlives
  // the link.
  ModuleLink(std::string port, Mailbox* mailbox);
  // Stops the thread and destroys the device.
  ~ModuleLink();
  ModuleLink(const ModuleLink&) = delete;
  ModuleLink& operator=(const ModuleLink&) = delete;

  void start();
  // Opens the port: a kLinkUp or a kOpenFailed follows. Any thread.
  void open();
  // Drops the device: a kDropped follows. Any thread.
  void drop();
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
  void openDevice();
  void dropDevice();
  void post(Message message);
  // What the port's name says now, posted when it changed since the last post.
  void lookAtName(bool always);
  // Until `until`, or until woken or the port's name changes.
  void sleep(Clock::time_point until);

  const std::string port_;
  Mailbox* const mailbox_;
  std::mutex deviceMutex_;  // the device's lifetime; held for each use
  DOdaCommon::atHBXTQ* device_ = nullptr;
  // The connection the device (and what its library says) belongs to: one
  // more at each open.
  std::atomic<uint32_t> connection_{0};
  // The run thread's: the name's watch for the state the port is in, and
  // what was last posted of it.
  std::unique_ptr<hbxtq_host::NameChanges> going_;
  std::unique_ptr<hbxtq_host::NameReturns> coming_;
  std::optional<DOdaCommon::kit::NameLook> posted_;
  hbxtq_wait::WakePipe wake_;
  std::mutex mutex_;  // the fields below
  bool stop_ = false;
  bool open_ = false;
  bool drop_ = false;
  Clock::time_point lookAt_ = Clock::time_point::max();
  std::thread thread_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MODULE_LINK_H
