// When a value is the module's, judged only from what the library hands a
// host: its events, getVersion and, for a host that looks, getHBXTQInfo.
//
// Right after connecting, and after a reconnect, the library's record holds
// start values: no version, "dcin" 0 (which reads "DC input lost"), both
// delays 0, capacity 0; its first documents carry them too. A host that
// took them for readings would compute "0 s left" a second after
// connecting. What tells the module's values from those:
//   version known  getVersion() or a look showed a firmware version
//   an answer      a look (document or record) showing the module flag, "hbx"
//                  "1", once the version is known: the schedule clears the
//                  flag before each USTG query, and only the reply sets it
//   heard          the version's arrival, an answer or an emergency: the
//                  module is on the line
//   flags known    a look showed one of the three USTG flags "1" once the
//                  version is known (a USTG reply has arrived)
//   query answered an answer at a time the query (a row of kPollingRound)
//                  has surely been sent since the version, and the USTG
//                  query after it too: the module answers in order, so the
//                  reply to the query is in the record. Counted in passes of
//                  200 ms from the version (a new device object starts its
//                  pass count at 0):
//                    USTG, B03, B22   within 5 passes: answered 2 s after it
//                    UVLG ... B04     at count 25 ... 40: 6.2 ... 9.2 s after it
//                  A reply the library could not read ("unknown reply" with
//                  more than a line end: garbled, or run together with the
//                  next one) may have been that query's; the count starts
//                  again from it
//   value known    the version and the temperatures once not empty; a flag
//                  once the flags are known; a number once it is not 0 (the
//                  start value, which only a reply replaces), or once its
//                  query is answered, or the round is complete
//   full round     an answer whose values are all the module's: each value
//                  the module never reports as the record's start value
//                  (leavesStart: the temperature, both delays and the
//                  battery voltage, asked for last) has left it; or an
//                  answered document a whole polling cycle after the version
//                  (the cycle's periodic document comes after all its
//                  queries). Either only after a whole cycle in which the
//                  library could read every line
// Silence is nothing heard for a while; how long is each host's own (the
// NUT driver, looking every second, says 10 s: a polling cycle).
//
// The rule counts on passes of 200 ms: a waiting exchange (getDevVersion, a
// setter) holds the receive thread for 400 ms or more, and an accepted
// setting starts the cycle over. Say so with exchangeDone, and the values
// not known yet are counted afresh.
//
// Part of the host kit (HBXTQ/kit.h): inline functions only. Not
// thread-safe: one thread (the host's own, not the receive thread) feeds it.
#ifndef HBXTQ_KIT_ANSWERS_H
#define HBXTQ_KIT_ANSWERS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/kit/clock.h"
#include "HBXTQ/kit/readings.h"
#include "HBXTQ/kit/values.h"
#include "HBXTQ/messages.h"
#include "HBXTQ/polling.h"

namespace DOdaCommon {
namespace kit {

// Passes from the version's arrival (or a fresh start of the count) until the
// pass that sends `query`, at most.
constexpr uint32_t passesUntilSent(const PolledQuery& query) {
  return query.kind == PolledQuery::kOnce ? query.at : kFrequentEvery - 1;
}

// From the version's arrival until an answer proves `query` answered: it was
// sent, then the next USTG query (kFrequentEvery passes at most), and one
// pass more for passes that run a little over their 200 ms.
constexpr Clock::duration answeredWithin(const PolledQuery& query) {
  return kPollingPass * (passesUntilSent(query) + kFrequentEvery + 1);
}

// From a reply the library could not read until an answer proves `query`
// answered again: the query comes again within kFrequentEvery passes, or the
// next cycle for one asked once a cycle.
constexpr Clock::duration askedAgainWithin(const PolledQuery& query) {
  const uint32_t again = query.kind == PolledQuery::kOnce ? kCyclePasses : kFrequentEvery;
  return kPollingPass * (again + kFrequentEvery + 1);
}

class ModuleAnswers {
 public:
  // A setter stores the module flag ("hbx" 1) as the module's answer does;
  // the next USTG query clears it first. Only once that query has surely
  // been answered, after the exchange and after the version (the schedule
  // asks the module state only once it has the version), is a set flag a
  // reply again.
  static constexpr Clock::duration kSettingSettles = answeredWithin(kModuleStateQuery);

  // The port was opened (getSerialStatus true) by a new device object, whose
  // record holds start values: nothing is known. A host that reconnects
  // calls DOdaUPSDelDevice before DOdaUPSGetDevice, so that it is.
  void connected(Clock::time_point now) {
    *this = ModuleAnswers();
    connected_ = true;
    lastHeard_ = now;
  }
  // No port (not opened, hung up, or given up on): nothing counts until
  // connected.
  void disconnected() { *this = ModuleAnswers(); }

  // ---- What the library handed over --------------------------------------
  // getVersion() returned a version.
  void versionSeen(Clock::time_point now) {
    if (!connected_ || versionAt_) return;
    versionAt_ = now;
    countFrom_ = now;
    heard(now);
  }
  // The values of a CB_INFORMATION event's document.
  void document(const hbxtqInfo& values, Clock::time_point now) { look(values, true, now); }
  // The values getHBXTQInfo filled.
  void record(const hbxtqInfo& values, Clock::time_point now) { look(values, false, now); }
  // A CB_EMERGENCY event.
  void emergency(Clock::time_point now) {
    if (connected_) heard(now);
  }
  // The library printed a line for a reply it could not read
  // (isUnreadableReply).
  void unreadableReply(Clock::time_point now) {
    if (connected_) lastUnreadable_ = now;
  }
  // A waiting exchange (getDevVersion, a setter, DeviceVersion) returned at
  // `now`: the receive thread polled nothing meanwhile, and a setting the
  // module accepted started the cycle over.
  void exchangeDone(Clock::time_point now) {
    if (!connected_) return;
    if (versionAt_) countFrom_ = now;
    exchangedAt_ = now;
  }

  // ---- What that tells ---------------------------------------------------
  bool connected() const { return connected_; }
  bool versionKnown() const { return versionAt_.has_value(); }
  bool flagsKnown() const { return flagsKnown_; }
  bool roundComplete() const { return roundComplete_; }
  // The reply to `query`, a row of kPollingRound, is in the record.
  bool answered(const PolledQuery& query) const { return answered_[indexOf(query)]; }
  // Whether `value`, as it reads in `values` (a look at the record or a
  // document), is the module's own rather than the record's start value.
  bool known(Value value, const hbxtqInfo& values) const {
    if (!connected_) return false;
    const ValueRow& row = valueRow(value);
    switch (row.kind) {
      case Kind::kText:
      case Kind::kDecimal:
        return !isStartValue(row, values.*row.member);
      case Kind::kFlag:
        return flagsKnown_;
      case Kind::kWhole:
        break;
    }
    return !isStartValue(row, values.*row.member) || answered(*row.query) || roundComplete_;
  }
  // The last time the module was heard; the connection's until it is.
  Clock::time_point lastHeard() const { return lastHeard_; }
  bool heardSinceConnected() const { return heard_; }
  // Connected, and nothing heard for `limit`.
  bool silentFor(Clock::duration limit, Clock::time_point now) const {
    return connected_ && now - lastHeard_ >= limit;
  }

 private:
  static std::size_t indexOf(const PolledQuery& query) {
    return static_cast<std::size_t>(&query - kPollingRound);
  }

  void look(const hbxtqInfo& values, bool isDocument, Clock::time_point now) {
    if (!connected_) return;
    const Readings readings = readingsOf(values);
    if (readings[Value::kFwVersion].known()) versionSeen(now);
    // Before the version only the version is asked for: a flag set then is a
    // setting's doing, not a reply. So is the module flag a setting set,
    // until the next USTG query has surely cleared it.
    if (!versionAt_) return;
    if (exchangedAt_ && now - std::max(*exchangedAt_, *versionAt_) < kSettingSettles) return;
    for (const ValueRow& row : kValues) {
      if (row.kind == Kind::kFlag && readings[row.id].isSet()) flagsKnown_ = true;
    }
    if (!readings[Value::kHbx].isSet()) return;
    heard(now);
    for (const PolledQuery& query : kPollingRound) {
      const bool sentSince = now - *countFrom_ >= answeredWithin(query);
      const bool readSince = !lastUnreadable_ || now - *lastUnreadable_ >= askedAgainWithin(query);
      if (sentSince && readSince) answered_[indexOf(query)] = true;
    }
    if (roundComplete_) return;
    bool everyValue = true;
    for (const ValueRow& row : kValues) {
      if (row.leavesStart && isStartValue(row, values.*row.member)) everyValue = false;
    }
    const bool cycleDone = isDocument && now - *versionAt_ >= kPollingCycle;
    const bool everyLineRead = !lastUnreadable_ || now - *lastUnreadable_ >= kPollingCycle;
    roundComplete_ = everyLineRead && (everyValue || cycleDone);
  }

  void heard(Clock::time_point now) {
    heard_ = true;
    lastHeard_ = now;
  }

  bool connected_ = false;
  std::optional<Clock::time_point> versionAt_;
  std::optional<Clock::time_point> countFrom_;  // the version, or the last exchange since
  bool flagsKnown_ = false;
  bool roundComplete_ = false;
  std::array<bool, std::size(kPollingRound)> answered_{};
  bool heard_ = false;
  Clock::time_point lastHeard_{};
  std::optional<Clock::time_point> lastUnreadable_;
  std::optional<Clock::time_point> exchangedAt_;  // the last waiting exchange's end
};

// The values of `values` that are the module's; the others unknown.
inline Readings knownReadings(const hbxtqInfo& values, const ModuleAnswers& answers) {
  Readings readings = readingsOf(values);
  for (const ValueRow& row : kValues) {
    if (!answers.known(row.id, values)) readings[row.id] = Reading();
  }
  return readings;
}

// Whether a line the library printed says it could not read one of the
// module's: "unknown reply " and more than the bare line end a module ending
// its lines with CR LF leaves after each of them (harmless).
inline bool isUnreadableReply(const std::string& printed) {
  const std::string prefix = kUnknownReplyPrinted;
  if (printed.compare(0, prefix.size(), prefix) != 0) return false;
  return printed.find_first_not_of("\r\n", prefix.size()) != std::string::npos;
}

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_ANSWERS_H
