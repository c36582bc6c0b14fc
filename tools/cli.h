// What the two command-line tools share: their number arguments and their
// way of stopping on Ctrl-C or SIGTERM.
#ifndef HBXTQ_TOOLS_CLI_H
#define HBXTQ_TOOLS_CLI_H

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A whole decimal number, sign allowed, nothing after it.
inline bool parseNumber(const char* text, long* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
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
