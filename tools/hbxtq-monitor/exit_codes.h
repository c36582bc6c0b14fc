// The monitor's exit codes: a script can tell what went wrong from them alone.
#ifndef HBXTQ_MONITOR_EXIT_CODES_H
#define HBXTQ_MONITOR_EXIT_CODES_H

namespace hbxtq_monitor {

enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,  // the monitor itself could not run (built-in simulator, files)
  kExitUsage = 2,    // bad command line (a --prom FILE that is no regular file too)
  kExitPort = 3,     // the port could not be opened
  kExitSilent = 4,   // the module gave no answer within the timeout
  kExitRefused = 5,  // the module did not accept a setting ("DEVICE NO RESPONSE")
  kExitRange = 6,    // a setting's value is out of range ("VALUE OUT OF RANGE")
  kExitPartial = 7,  // --info printed the state with values still unknown at the timeout
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_EXIT_CODES_H
