// Whether the module has answered, judged only from what the library hands a
// host: its events and, for a program that looks, getHBXTQInfo.
//
// Right after connecting, the library's record holds start values (no
// version, DC input "0", delays 0) that are not the module's, and its
// documents show them too. What tells the module's values from those:
//   version known  getVersion() or a look showed a firmware version
//   an answer      a look (document or record) showing the module flag, "hbx"
//                  "1", once the version is known: the schedule clears the
//                  flag before each USTG query, and only the reply sets it
//   heard          the version's arrival, an answer or an emergency: the
//                  module is on the line
//   flags known    a look showed one of the three USTG flags "1" once the
//                  version is known (a USTG reply has arrived)
//   full round     an answer whose values are all the module's: each value
//                  the module never reports as the record's start value
//                  (leavesStart in module_values.h: the temperature, both
//                  delays and the battery voltage, asked for last) has left
//                  it; or an answered
//                  document a whole polling cycle after the version (the
//                  cycle's periodic document comes after all its queries,
//                  whatever the values are). Either only after a whole cycle
//                  in which the library could read every line: a reply it
//                  could not read ("unknown reply" with more than a line
//                  end: garbled, or run together with the next one by a
//                  module without line ends) leaves its value at the
//                  record's 0, which is not the module's
// Silence is nothing heard for a while; how long is each program's own.
#ifndef HBXTQ_HOST_SUPPORT_MODULE_ANSWERS_H
#define HBXTQ_HOST_SUPPORT_MODULE_ANSWERS_H

#include <optional>
#include <string>

#include "HBXTQ/IatHBXTQ.h"
#include "polling.h"

namespace hbxtq_host {

class ModuleAnswers {
 public:
  // The port was opened: a new record, nothing known.
  void connected(Clock::time_point now);
  // No port (not opened, or given up on): nothing counts until connected.
  void disconnected();

  // ---- What the library handed over --------------------------------------
  // getVersion() returned a version.
  void versionSeen(Clock::time_point now);
  // The values of a CB_INFORMATION document.
  void document(const DOdaCommon::hbxtqInfo& values, Clock::time_point now);
  // The values getHBXTQInfo filled.
  void record(const DOdaCommon::hbxtqInfo& values, Clock::time_point now);
  // A CB_EMERGENCY event.
  void emergency(Clock::time_point now);
  // The library printed a line for a reply it could not read
  // (isUnreadableReply).
  void unreadableReply(Clock::time_point now);

  // ---- What that tells ---------------------------------------------------
  bool connected() const { return connected_; }
  bool versionKnown() const { return versionAt_.has_value(); }
  bool flagsKnown() const { return flagsKnown_; }
  bool roundComplete() const { return roundComplete_; }
  // The last time the module was heard; the connection's until it is.
  Clock::time_point lastHeard() const { return lastHeard_; }
  bool heardSinceConnected() const { return heard_; }
  // Connected, and nothing heard for `limit`.
  bool silentFor(Clock::duration limit, Clock::time_point now) const {
    return connected_ && now - lastHeard_ >= limit;
  }

 private:
  void look(const DOdaCommon::hbxtqInfo& values, bool isDocument, Clock::time_point now);
  void heard(Clock::time_point now);

  bool connected_ = false;
  std::optional<Clock::time_point> versionAt_;
  bool flagsKnown_ = false;
  bool roundComplete_ = false;
  bool heard_ = false;
  Clock::time_point lastHeard_{};
  std::optional<Clock::time_point> lastUnreadable_;
};

// Whether a line the library printed says it could not read one of the
// module's: "unknown reply " and more than the bare line end a module ending
// its lines with CR LF leaves after each of them (harmless).
bool isUnreadableReply(const std::string& printed);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_MODULE_ANSWERS_H
