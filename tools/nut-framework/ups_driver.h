// The seam between the framework and a driver, as NUT's upsdrv_* callbacks
// of skel.c sit under main.c. The framework reads ups.conf and the command
// line, ends an older instance, becomes the configured user and a daemon,
// serves the socket, keeps the published variables and answers DUMPALL and
// PING; the driver says what it is (DriverInfo) and, running, talks to its
// device and publishes through the Publisher it was made with (UpsDriver).
//
//   NUT                   here
//   upsdrv_info           DriverInfo: name, version, what -V says
//   upsdrv_help           DriverInfo: about, options, variables (-h)
//   upsdrv_makevartable   DriverInfo::keys: its ups.conf keys (-h, -L)
//   upsdrv_initinfo       DriverInfo::make: the driver, its first variables
//   upsdrv_initups        UpsDriver::start
//   upsdrv_updateinfo     UpsDriver::update, when there is news or at its due()
//   setvar, instcmd       UpsDriver::set, UpsDriver::instantCommand
//   upsdrv_shutdown       DriverInfo::killPower (-k)
//   upsdrv_cleanup        UpsDriver::stop, then its destructor
//
// Every call comes on the loop's one thread; a driver's own threads hand
// what they have to it through wakeFd().
#ifndef HBXTQ_NUT_UPS_DRIVER_H
#define HBXTQ_NUT_UPS_DRIVER_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "publisher.h"
#include "socket_protocol.h"

namespace hbxtq_nut {

class UpsDriver {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~UpsDriver() = default;

  // Begins with the device. `ready` is to be called, on the loop, once the
  // driver has something true to serve, or knows it will not have it soon
  // (the device would not open, and the log says why): upsdrvctl start
  // waits until then, a few seconds at most, as NUT's drivers read their
  // device before they go to the background. So upsd serves values from its
  // start, and upsdrvctl's output shows why there are none.
  virtual void start(std::function<void()> ready) = 0;
  // Why there is nothing true to serve yet, said when upsdrvctl's wait ends
  // before `ready` was called ("": nothing to say).
  virtual std::string notReady() const = 0;
  // A descriptor the loop waits on besides the socket (the driver's threads
  // make it readable when they have news); -1: none.
  virtual int wakeFd() const = 0;
  // Every turn of the loop: what came from the device, and time running on.
  virtual void update(Clock::time_point now) = 0;
  // When update() must run again though nothing comes (a countdown, a
  // silence limit of the driver's own); Clock::time_point::max() while only
  // news can change what it publishes. The loop sleeps until the earliest
  // of that, a client, wakeFd() and the log's own clock.
  virtual Clock::time_point due() const = 0;
  // > [SET var "value" TRACKING id] from `client`. The socket has no access
  // control: whatever upsd checked is the driver's to check again. Answered
  // with Publisher::answer, now or later.
  virtual void set(int client, const ServerMessage& request) = 0;
  // > [INSTCMD name [param] TRACKING id] from `client`, answered the same way.
  virtual void instantCommand(int client, const ServerMessage& request) = 0;
  // `client` left: nothing waits for an answer to it any more.
  virtual void clientLeft(int client) = 0;
  // The loop has ended (SIGTERM); the socket is still open.
  virtual void stop() = 0;
};

// The driver's words for one of the framework's options in -h: "-i", "-k".
struct OptionWords {
  const char* option;
  const char* meaning;  // lines after the first begin after '\n'
};

// A variable the driver publishes, as -h lists it.
struct VariableHelp {
  const char* name;
  const char* meaning;  // with its unit
  bool settable;        // by upsrw, within min and max
  int min;
  int max;
};

struct DriverInfo {
  // The program's name: driver = NAME in ups.conf, the socket
  // $NUT_STATEPATH/NAME-SECTION, the log's ident.
  const char* name;
  const char* version;
  const char* title;                 // -V: "NAME VERSION, TITLE (INTERNAL)"
  const char* internal;              // "": none
  const char* about;                 // -h, after the usage line
  std::vector<KeyRow> keys;          // in the order -h lists them (options.h)
  std::vector<OptionWords> options;  // where the framework's words do not fit
  std::vector<VariableHelp> variables;
  // -k: powers the load off, or says why not; the exit status.
  std::function<int()> killPower;
  // Makes the driver once the socket listens, before the loop runs; it
  // publishes its first variables on `ups`, which outlives it. Null with
  // *error when it cannot.
  std::function<std::unique_ptr<UpsDriver>(const DriverConfig& config, Publisher& ups,
                                           std::string* error)>
      make;
};

// The program, as NUT's main.c runs a driver: the exit status.
int driverMain(int argc, char** argv, const DriverInfo& info);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_UPS_DRIVER_H
