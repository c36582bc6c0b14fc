// What the library's receive thread, the link and the setting worker hand
// to the socket loop. Posting never blocks; the loop polls wakeFd() and
// takes everything at once.
#ifndef HBXTQ_NUT_MAILBOX_H
#define HBXTQ_NUT_MAILBOX_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "HBXTQ/kit/port_watch.h"
#include "module_values.h"
#include "nut-framework/socket_protocol.h"
#include "wait/wake_pipe.h"

namespace hbxtq_nut {

struct Message {
  enum class Kind {
    kEmergency,    // text: the emergency's text
    kDocument,     // text: the information document
    kSnapshot,     // values: from getHBXTQInfo; connected: getSerialStatus
    kLinkUp,       // the port was opened; look: its name then
    kOpenFailed,   // text: why the port did not open; look: its name then
    kDropped,      // the device is gone
    kHungUp,       // the library said the port hung up
    kName,         // look: what the port's name says now
    kSettingDone,  // the result of a SET
    kUnreadable,   // the library printed a reply it could not read
  };
  Kind kind = Kind::kEmergency;
  // The link's connection it came from (0: none, or not the link's): what
  // a device already dropped said is none of the next one's.
  uint32_t connection = 0;
  DOdaCommon::kit::NameLook look;
  bool connected = false;
  // When it was so: when posted, unless the poster said (a snapshot: when
  // the look began).
  std::chrono::steady_clock::time_point at{};
  std::string text;
  ModuleValues values;
  // settingDone:
  int client = 0;
  std::string tracking;
  std::string name;
  std::string value;
  Outcome outcome = Outcome::kFailed;
};

class Mailbox {
 public:
  bool ok() const { return wake_.ok(); }
  // Any thread; stamps `at` when the message has none.
  void post(Message message);
  // Everything posted so far, oldest first; clears the wake-up.
  std::deque<Message> takeAll();
  int wakeFd() const { return wake_.fd(); }

 private:
  hbxtq_wait::WakePipe wake_;
  std::mutex mutex_;
  std::deque<Message> messages_;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MAILBOX_H
