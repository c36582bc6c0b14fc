// What the command-line tools share: their option rows and their way of
// stopping on Ctrl-C or SIGTERM (their numbers are text/whole_number.h's).
#ifndef HBXTQ_TOOLS_CLI_H
#define HBXTQ_TOOLS_CLI_H

#include <cstdio>
#include <string>
#include <vector>

#include "wait/stop_signals.h"

// One option of a program's command line: its name, what it takes ("": a
// flag, else as --help names the value) and what it does, beside the
// program's own handler. A program's rows parse its options and print its
// --help, so the two cannot drift.
template <typename Handler>
struct OptionRow {
  std::string name;
  std::string value;
  std::string help;  // lines after the first begin with '\n'
  Handler take;
};

// The row called `name`, or null.
template <typename Handler>
const OptionRow<Handler>* findOption(const std::vector<OptionRow<Handler>>& rows,
                                     const std::string& name) {
  for (const OptionRow<Handler>& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The rows as --help lists them: "  --name VALUE" in a column `width` wide,
// two blanks (where help2man ends the option), then what it does; a help of
// several lines goes on under its first line.
template <typename Handler>
void printOptions(FILE* out, int width, const std::vector<OptionRow<Handler>>& rows) {
  for (const OptionRow<Handler>& row : rows) {
    const std::string option = row.value.empty() ? row.name : row.name + " " + row.value;
    std::fprintf(out, "  %-*s  ", width, option.c_str());
    for (const char c : row.help) {
      std::fputc(c, out);
      if (c == '\n') std::fprintf(out, "%*s", width + 4, "");
    }
    std::fputc('\n', out);
  }
}

// The programs' loops name these plainly (wait/stop_signals.h).
using hbxtq_wait::gStop;
using hbxtq_wait::stopOnSignals;

#endif  // HBXTQ_TOOLS_CLI_H
