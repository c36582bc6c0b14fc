/*
 * Keeps the published variables in dstate_ and sends the clients what changes there. Values pass
 * through the ups.conf variables on their way in, except those given to setInfo(). Changes end in
 * apply(), which logs and broadcasts the resulting lines, while answer() writes to one client
 * alone.
 */
#include "publisher.h"

#include <utility>

#include "log.h"
#include "words.h"

namespace hbxtq_nut {

namespace {

constexpr char kStatus[] = "ups.status";

// ups.status without the charger's words, which come and go with the
// capacity's readings: what tells an incident (OL, OB, LB, ALARM).
std::string powerWords(const std::string& status) {
  std::vector<std::string> words;
  std::string error;
  std::string power;
  // A status that cannot be split is compared whole.
  if (!splitWords(status, &words, &error)) return status;
  for (const std::string& word : words) {
    if (word == "CHRG" || word == "DISCHRG") continue;
    power += (power.empty() ? "" : " ") + word;
  }
  return power;
}

}  // namespace

Publisher::Publisher(ConfVariables variables, SocketServer* server)
    : variables_(std::move(variables)), server_(server) {}

void Publisher::publish(const std::string& name, const std::string& own) {
  const std::string value = variables_.published(name, own);
  // An empty result withdraws the variable instead of publishing an empty value.
  apply(value.empty() ? dstate_.remove(name) : dstate_.set(name, value));
}

void Publisher::setInfo(const std::string& name, const std::string& value) {
  apply(dstate_.set(name, value));
}

void Publisher::publishStatus(const std::string& status, const std::string& why) {
  const std::string shown =
      status.empty() || !variables_.ignoreLowBattery
          ? status
          : statusByLevels(status, [this](const std::string& name) { return dstate_.value(name); });
  // The last status stays in place.
  if (shown.empty()) return;
  // "OL CHRG" to "OL" logs nothing, as both reduce to "OL"; "OL" to "OB DISCHRG" is logged.
  if (powerWords(shown) != powerWords(status_)) {
    const std::string was = status_.empty() ? "" : " (was " + status_ + ")";
    const std::string reason = why.empty() ? "" : ": " + why;
    logMessage(LOG_NOTICE, "ups.status %s%s%s", shown.c_str(), was.c_str(), reason.c_str());
  }
  status_ = shown;
  publish(kStatus, shown);
}

void Publisher::makeWritable(const std::string& name, int min, int max) {
  // An overridden variable stays fixed, so clients are not offered a range for it.
  if (!variables_.overridden(name)) apply(dstate_.makeWritable(name, min, max));
}

void Publisher::setFresh(bool fresh) { apply(dstate_.setFresh(fresh)); }

void Publisher::publishConfVariables() {
  for (const auto& fixed : variables_.overrides) publish(fixed.first, "");
  for (const auto& fallback : variables_.defaults) {
    // Publishing with an empty own value would put the default over what the driver has already
    // published.
    if (!dstate_.has(fallback.first)) publish(fallback.first, "");
  }
}

void Publisher::answer(int client, const std::string& tracking, Outcome outcome) {
  // Without a tracking id the client gets no answer, whatever the outcome.
  if (!tracking.empty()) server_->send(client, {trackingLine(tracking, outcome)});
}

void Publisher::apply(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  for (const std::string& line : lines) logMessage(LOG_DEBUG, "< %s", line.c_str());
  server_->broadcast(lines);
}

}  // namespace hbxtq_nut
