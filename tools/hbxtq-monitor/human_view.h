// The view for a person: one time-stamped line per event, emergencies and
// losses in colour on a terminal. A status line says what changed ("capacity
// 76 % (was 77 %)"); the first one of a connection, and the INFO table, the
// whole state. On battery, status and emergency lines end with the time
// until the output goes off ("; runtime 118 s"), and the INFO table has it
// always. Every line of the built-in simulator's values is marked so.
#ifndef HBXTQ_MONITOR_HUMAN_VIEW_H
#define HBXTQ_MONITOR_HUMAN_VIEW_H

#include <cstdio>

#include "sink.h"

namespace hbxtq_monitor {

class HumanView : public Sink {
 public:
  // Colour only when `out` is a terminal and NO_COLOR is unset or empty.
  HumanView(FILE* out, FILE* err);
  void emit(const Event& event) override;

 private:
  void line(FILE* to, const Event& event, const char* colour, const std::string& text);
  FILE* out_;
  FILE* err_;
  bool colour_;
};

// "unknown" for a value not reported yet.
std::string describe(const Status& status);

// The INFO table's row after the values: "118 s (on battery)", "125 s (on
// line)", "unknown".
inline constexpr const char* kRuntimeRow = "runtime";
std::string runtimeText(const Runtime& runtime);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_HUMAN_VIEW_H
