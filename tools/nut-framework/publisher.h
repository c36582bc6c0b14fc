// What a driver publishes, as ups.conf has it and as every client hears it
// (NUT's dstate_* calls): the variables of the dstate, override.* and
// default.* over the driver's own values, ups.status under ignorelb, each
// change pushed at once to every client of the socket.
//
//   ups.publish("battery.charge", "80")   < [SETINFO battery.charge "80"]
//   ups.publish("battery.charge", "")     < [DELINFO battery.charge]
//   ups.makeWritable("ups.delay.shutdown", 1, 10)
//                                         < [SETFLAGS ups.delay.shutdown RW NUMBER]
//                                         < [ADDRANGE ups.delay.shutdown 1 10]
#ifndef HBXTQ_NUT_PUBLISHER_H
#define HBXTQ_NUT_PUBLISHER_H

#include <string>
#include <vector>

#include "conf_variables.h"
#include "dstate.h"
#include "socket_protocol.h"
#include "socket_server.h"

namespace hbxtq_nut {

class Publisher {
 public:
  // `server` outlives the publisher.
  Publisher(ConfVariables variables, SocketServer* server);

  // Sets `name` to what ups.conf makes of the driver's `own` value ("": it
  // has none), or removes it when that is nothing.
  void publish(const std::string& name, const std::string& own);
  // Sets `name` to `value` as it is, "" too (the driver.parameter.* of a flag).
  void setInfo(const std::string& name, const std::string& value);
  // ups.status; "" leaves it as it is. Under ignorelb LB comes from the
  // levels as published when it is called: publish them first. Each change
  // but the charger's words (CHRG, DISCHRG) is logged, with what it was and
  // `why` (the driver's reason for LB, say) when it is not "".
  void publishStatus(const std::string& status, const std::string& why = "");
  // Makes `name` writable with a whole-number range, once it is published,
  // unless override. fixed it.
  void makeWritable(const std::string& name, int min, int max);
  // Fresh or stale: DATAOK or DATASTALE.
  void setFresh(bool fresh);
  // Every override.VAR, and each default.VAR the driver has not published:
  // called once the driver has published its first variables.
  void publishConfVariables();
  // < [TRACKING id rc] to `client`, only when its request carried an id.
  void answer(int client, const std::string& tracking, Outcome outcome);

  // "" when `name` is not published.
  std::string value(const std::string& name) const { return dstate_.value(name); }
  bool has(const std::string& name) const { return dstate_.has(name); }
  // Whether override. fixed `name`: no SET may change it.
  bool overridden(const std::string& name) const { return variables_.overridden(name); }
  const Dstate& dstate() const { return dstate_; }

 private:
  // Tells every client.
  void apply(const std::vector<std::string>& lines);

  const ConfVariables variables_;
  SocketServer* const server_;
  Dstate dstate_;
  std::string status_;  // ups.status as last published, for the log
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_PUBLISHER_H
