// The ends a module's lines can have, by the names the simulator's
// --line-end option and the scenario step `line-end` take: "cr" (the
// module's own), "crlf", "lf" and "none". Written once, so the option, the
// step and their messages name the same ends.
#ifndef HBXTQ_SIM_LINE_END_H
#define HBXTQ_SIM_LINE_END_H

#include <string>

namespace hbxtq_sim {

struct LineEnd {
  const char* name;
  const char* bytes;
};

inline constexpr LineEnd kLineEnds[] = {
    {"cr", "\r"},
    {"crlf", "\r\n"},
    {"lf", "\n"},
    {"none", ""},
};

// The bytes of the end called `name`; false if no end is called so.
bool lineEndBytes(const std::string& name, std::string* bytes);

// The names in a row, `between` each and `last` before the last one:
// (", ", " or ") gives "cr, crlf, lf or none", ("|", "|") "cr|crlf|lf|none".
std::string lineEndNames(const std::string& between, const std::string& last);

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_LINE_END_H
