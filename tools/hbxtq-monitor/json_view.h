// The view for programs: one JSON object per line (NDJSON). Errors go to
// standard output as objects too (for the script) and to standard error as
// a sentence (for the person).
#ifndef HBXTQ_MONITOR_JSON_VIEW_H
#define HBXTQ_MONITOR_JSON_VIEW_H

#include <cstdio>
#include <nlohmann/json.hpp>

#include "sink.h"

namespace hbxtq_monitor {

class JsonView : public Sink {
 public:
  JsonView(FILE* out, FILE* err) : out_(out), err_(err) {}
  void emit(const Event& event) override;

 private:
  FILE* out_;
  FILE* err_;
};

// The module's values by their keys; null for those not good (not reported
// yet, no reading, out of range).
nlohmann::json toJson(const Status& status);
nlohmann::json toJson(const Event& event);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_JSON_VIEW_H
