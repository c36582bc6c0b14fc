// The monitor's command line.
#ifndef HBXTQ_MONITOR_OPTIONS_H
#define HBXTQ_MONITOR_OPTIONS_H

#include <cstdio>
#include <optional>
#include <string>

namespace hbxtq_monitor {

struct Options {
  std::string port;      // empty: the built-in simulator
  std::string scenario;  // built-in simulator's scenario (name or file)
  long seconds = 0;      // 0: until Ctrl-C
  long infoEvery = 0;    // human view: the whole state every N seconds, 0 never
  long timeout = 30;     // one-shot commands: how long to wait for the module
  bool json = false;
  bool info = false;
  bool deviceVersion = false;
  // A port that does not open at the start is waited for (after a loss the
  // monitor reconnects whatever this says).
  bool reconnect = false;
  // The first loss (a hang-up, a silent module) ends the monitor.
  bool exitOnLoss = false;
  std::optional<long> inputLostDelay;
  std::optional<long> cutOffDelay;
  std::string promFile;
  std::string execCommand;

  // --info, --device-version and the setters do their work and exit.
  bool oneShot() const { return info || deviceVersion || inputLostDelay || cutOffDelay; }
};

enum class Parsed { kRun, kHelp, kBadUsage };

// Fills *options; on kBadUsage *error says why.
Parsed parseOptions(int argc, const char* const* argv, Options* options, std::string* error);

void printUsage(FILE* out);

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_OPTIONS_H
