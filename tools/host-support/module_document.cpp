/*
 * Walks a table of keys and member pointers and copies each text into a local record, which
 * replaces the caller's only once every key was found. The first key in table order that is
 * missing or not a text is the one the error names; extra keys are ignored.
 */
#include "module_document.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace hbxtq_host {

namespace {

using Info = DOdaCommon::hbxtqInfo;

// Key of the document and where it goes, in the document's order.
constexpr std::pair<const char*, std::string Info::*> kKeys[] = {
    {"fwversion", &Info::fwversion},
    {"hbx", &Info::hbx},
    {"dcin", &Info::dcin},
    {"battery", &Info::battery},
    {"inputlostdelay", &Info::inputlostdelay},
    {"cutoffdelay", &Info::cutoffdelay},
    {"batterylife", &Info::batterylife},
    {"batteryvoltage", &Info::batteryvoltage},
    {"maxtemperature", &Info::maxtemperature},
    {"temperature", &Info::temperature},
    {"capacity", &Info::capacity},
};

bool refuse(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return false;
}

}  // namespace

bool readDocument(const std::string& text, Info* values, std::string* error) {
  // With exceptions off, malformed text yields a discarded value, which is no object, so the next
  // check refuses it too.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return refuse(error, "not a JSON object");
  Info read;
  for (const auto& [key, member] : kKeys) {
    const auto found = doc.find(key);
    if (found == doc.end() || !found->is_string())
      return refuse(error, std::string("no text for \"") + key + "\"");
    read.*member = found->get<std::string>();
  }
  *values = std::move(read);
  return true;
}

}  // namespace hbxtq_host
