// What the command-line tools share: their number arguments, the rows of
// their --help text and their way of stopping on Ctrl-C or SIGTERM.
#ifndef HBXTQ_TOOLS_CLI_H
#define HBXTQ_TOOLS_CLI_H

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A whole decimal number, sign allowed, nothing after it.
inline bool parseNumber(const char* text, long* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
}

// One option of a --help text: "  --name VALUE" in a column `width` wide,
// two blanks (where help2man ends the option), then what it does; a help of
// several lines ('\n') goes on under its first line.
inline void printOption(FILE* out, int width, const std::string& option, const std::string& help) {
  std::fprintf(out, "  %-*s  ", width, option.c_str());
  for (const char c : help) {
    std::fputc(c, out);
    if (c == '\n') std::fprintf(out, "%*s", width + 4, "");
  }
  std::fputc('\n', out);
}

// Set by SIGINT or SIGTERM once stopOnSignals() has run.
inline volatile sig_atomic_t gStop = 0;

inline void stopOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = [](int) { gStop = 1; };
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGINT, &action, nullptr);
  (void)sigaction(SIGTERM, &action, nullptr);
}

#endif  // HBXTQ_TOOLS_CLI_H
