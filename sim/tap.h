// Between a real module and any host: the module's serial port on one side,
// a pseudo-terminal behind the usual link DIR/dev/ttyS0 on the other, every
// byte relayed both ways as it came, and the trace (trace.h) written beside.
//
//   module's port  <-- relay -->  pseudo-terminal  <--  host in DIR opens ./dev/ttyS0
//                        |
//                      trace: > host to module, < module to host, * the tap
//
// The bytes go on before the trace is written, so the relay adds no file
// write to a line's way. When the module's port hangs up (an adapter pulled
// out), the host's line is unplugged as well: the master closes and the link
// goes, as the module's own device node did. The tap then looks for the port
// again every `retry`; once it opens, a new pseudo-terminal goes behind the
// same link, so a host that reconnects by name finds the module.
//
// The tap knows nothing of the port's rules: a ModulePort opens it (the
// front end opens it as the library does). Every member is thread-safe.
#ifndef HBXTQ_SIM_TAP_H
#define HBXTQ_SIM_TAP_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host_line.h"
#include "late_reporter.h"

namespace hbxtq_sim {

// The module's end of the tap.
class ModulePort {
 public:
  virtual ~ModulePort() = default;
  // The name the port was given, for messages and the trace.
  virtual const std::string& name() const = 0;
  // Opens the port, raw and non-blocking: its descriptor (the object's, for
  // read, write and poll only), or -1 and *error, one line saying why.
  virtual int open(std::string* error) = 0;
  // Closes it; the descriptor open() gave is gone then.
  virtual void close() = 0;
};

class Tap {
 public:
  struct Options {
    std::unique_ptr<ModulePort> port;
    // Every byte both ways, time-stamped. Empty: none (a relay only).
    std::string traceFile;
    // Called once, on the thread that wrote, when a write to the trace
    // fails; the trace ends there. Null: none.
    std::function<void(const std::string&)> onTraceFailure;
    // Where the link dev/ttyS0 goes, as for a Simulation.
    std::string dir;
    std::string tempPrefix = "hbxtq-sim";
    std::string slaveOwner;
    // How often a port that hung up is looked for.
    std::chrono::milliseconds retry{500};
  };

  // Opens the port, the trace and the pseudo-terminal and starts relaying.
  // Null and *error (one line: the port's own reason when it does not open)
  // on failure; what it made is gone again then.
  static std::unique_ptr<Tap> start(Options options, std::string* error);

  // Stops relaying, writes what the trace still holds, closes the port.
  ~Tap();
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  // Where the host finds the module: portName() from dir().
  const HostLine& line() const;
  // Whether the module's port is open (false after a hang-up until it is back).
  bool modulePlugged() const;

  // Called with one line for each hang-up and return of the module's port
  // (the same words the trace notes); see LateReporter.
  void setReporter(LateReporter::Reporter reporter);

  // Bytes relayed so far: host to module, module to host.
  size_t bytesToModule() const;
  size_t bytesToHost() const;

 private:
  struct Impl;
  explicit Tap(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_TAP_H
