/*
 * Checks the text against the kValues table and fills a separate record, moved to the caller only
 * once every key has passed.
 */
#include "module_document.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "module_values.h"

namespace hbxtq_host {

namespace {

bool refuse(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return false;
}

}  // namespace

bool readDocument(const std::string& text, DOdaCommon::hbxtqInfo* values, std::string* error) {
  // With exceptions off, malformed text yields a discarded value, which the object check refuses.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return refuse(error, "not a JSON object");
  Info read;
  for (const ValueRow& row : kValues) {
    const auto found = doc.find(row.key);
    // An unquoted 1 is refused like a missing key; keys outside the table are ignored.
    if (found == doc.end() || !found->is_string())
      return refuse(error, std::string("no text for \"") + row.key + "\"");
    read.*row.member = found->get<std::string>();
  }
  *values = std::move(read);
  return true;
}

}  // namespace hbxtq_host
