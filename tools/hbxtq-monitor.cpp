// hbxtq-monitor: watch an HBX-TQ module through the library, as a host does.
//
//   hbxtq-monitor [PORT] [options]
//
// With no PORT the monitor starts the built-in module simulator on a
// pseudo-terminal and watches that.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "HBXTQ.h"
#include "cli.h"
#include "linked_pty.h"
#include "module_sim.h"

namespace {

std::mutex gPrintMutex;  // keeps the monitor's own lines whole across threads

// The two set... flags tell "not given" from a value of 0, which parses as a number like any
// other. emergencyEvery needs no flag, because parseArgs refuses 0 for it.
struct Options {
  std::string port;  // empty: built-in simulator
  long seconds = 0;  // 0: until Ctrl-C
  long infoEvery = 5;
  long emergencyEvery = 0;
  bool setInputLostDelay = false;
  long inputLostDelay = 0;
  bool setCutOffDelay = false;
  long cutOffDelay = 0;
  bool deviceVersion = false;
};

void usage(FILE* out) {
  std::fprintf(
      out,
      "usage: hbxtq-monitor [PORT] [options]\n"
      "Watches an HBX-TQ module through the library: prints every event and, every few\n"
      "seconds, the module's state. Without PORT it runs the built-in module simulator\n"
      "on a pseudo-terminal and watches that.\n"
      "PORT is handed to the library as given (at most 12 characters, e.g. /dev/ttyS0,\n"
      "/dev/ttyUSB0).\n"
      "options:\n"
      "  --seconds N                stop after N seconds (default: run until Ctrl-C)\n"
      "  --info-every N             print the state table every N seconds (default 5, 0: never)\n"
      "  --set-input-lost-delay N   once connected, set the DC-in lost delay (3 to 360)\n"
      "  --set-cutoff-delay N       once connected, set the DC-out cut-off delay (1 to 10)\n"
      "  --device-version           once connected, ask the module for its version line\n"
      "  --emergency-every N        built-in simulator only: send an emergency every N seconds\n"
      "  --help                     this text\n");
}

// 0: run; 1: exit 0 (help); 2: usage error.
int parseArgs(int argc, char** argv, Options* o) {
  // Options and PORT may come in any order. The checks inside the loop look at one argument alone;
  // the one that needs both PORT and --emergency-every waits until the loop is over.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Reads the argument after the option and moves i onto it only if it parses, so for "--seconds
    // 10" i ends on the 10 and the loop's own ++i steps past it. A negative number counts as a
    // value here and is refused, where it must be, by the caller's range check.
    auto number = [&](long* value) {
      if (i + 1 >= argc || !parseNumber(argv[i + 1], value)) {
        std::fprintf(stderr, "hbxtq-monitor: %s needs a number\n", arg.c_str());
        return false;
      }
      ++i;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 1;
    } else if (arg == "--seconds") {
      if (!number(&o->seconds) || o->seconds < 0) return 2;
    } else if (arg == "--info-every") {
      if (!number(&o->infoEvery) || o->infoEvery < 0) return 2;
    } else if (arg == "--emergency-every") {
      if (!number(&o->emergencyEvery) || o->emergencyEvery <= 0) return 2;
    } else if (arg == "--set-input-lost-delay") {
      if (!number(&o->inputLostDelay)) return 2;
      o->setInputLostDelay = true;
    } else if (arg == "--set-cutoff-delay") {
      if (!number(&o->cutOffDelay)) return 2;
      o->setCutOffDelay = true;
    } else if (arg == "--device-version") {
      o->deviceVersion = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "hbxtq-monitor: unknown option %s\n", arg.c_str());
      return 2;
    } else if (o->port.empty()) {
      // A lone "-" and an empty argument end up here as well. The empty one leaves port empty,
      // which still selects the simulator.
      o->port = arg;
    } else {
      std::fprintf(stderr, "hbxtq-monitor: more than one port given\n");
      return 2;
    }
  }
  if (o->emergencyEvery > 0 && !o->port.empty()) {
    std::fprintf(stderr,
                 "hbxtq-monitor: --emergency-every works with the built-in simulator only\n");
    return 2;
  }
  return 0;
}

// Module texts may hold the line's CR or other control bytes: show them.
std::string visible(const std::string& text) {
  std::string out;
  // The loop variable is unsigned so that a byte such as 0x80 prints as \x80. As a negative char
  // it would be widened to an int and print eight hex digits, more than hex can hold.
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Local time of day. Seconds and milliseconds come from one reading of the clock, so they belong
// together. localtime_r fills a tm of the caller's, which matters because the main thread and the
// library's receive thread both get here.
std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local;
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                local.tm_sec, ms);
  return text;
}

// The stamp is taken with the lock held, so lines appear in the order in which they were stamped.
// The mutex is not recursive: a caller that holds gPrintMutex must not call say().
void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(gPrintMutex);
  std::printf("%s %s\n", timestamp().c_str(), line.c_str());
}

// Hands each event to say(), so an event cannot land in the middle of a table that printInfo() is
// printing. main creates the object before the device and keeps it until after DOdaUPSDelDevice(),
// since events may arrive until then.
class PrintingCallBack : public DOdaCommon::IatCallBack {
 public:
  // On the library's receive thread.
  void onEvent(int type, std::string text) override {
    if (type == DOdaCommon::CB_EMERGENCY) {
      say("EMERGENCY: " + visible(text));
    } else if (type == DOdaCommon::CB_INFORMATION) {
      say("STATUS: " + visible(text));
    } else {
      say("EVENT " + std::to_string(type) + ": " + visible(text));
    }
  }
};

// The library is asked before the lock is taken, so a receive thread that wants to print an event
// is not held up by that call. The table is then printed under a single lock, with printf and not
// say(), which would lock the same mutex again. The rows point into info, so both have to live in
// this function.
void printInfo(DOdaCommon::atHBXTQ* dev) {
  DOdaCommon::hbxtqInfo info;
  dev->getHBXTQInfo(&info);
  const std::pair<const char*, const std::string*> rows[] = {
      {"fwversion", &info.fwversion},
      {"hbx", &info.hbx},
      {"dcin", &info.dcin},
      {"battery", &info.battery},
      {"inputlostdelay", &info.inputlostdelay},
      {"cutoffdelay", &info.cutoffdelay},
      {"batterylife", &info.batterylife},
      {"batteryvoltage", &info.batteryvoltage},
      {"maxtemperature", &info.maxtemperature},
      {"temperature", &info.temperature},
      {"capacity", &info.capacity},
  };
  std::lock_guard<std::mutex> lock(gPrintMutex);
  std::printf("%s INFO:\n", timestamp().c_str());
  for (const auto& row : rows)
    std::printf("    %-16s %s\n", row.first, visible(*row.second).c_str());
}

// Sleeps up to `ms` in short steps; false when a signal asked to stop.
bool sleepUnlessStopped(long ms) {
  // The end is fixed once, so the 50 ms steps do not add up to a drift. A signal is noticed after
  // one step at the latest; even a wait of 1 ms takes a whole step.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!gStop && std::chrono::steady_clock::now() < end) usleep(50000);
  return !gStop;
}

}  // namespace

// Returns 0 after --help or a normal stop, 2 for a usage error, and 1 when the simulator, the
// device or its port cannot be set up.
int main(int argc, char** argv) {
  // Lines must reach a pipe (a log, a test) as they happen.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Options options;
  switch (parseArgs(argc, argv, &options)) {
    case 1:
      return 0;
    case 2:
      usage(stderr);
      return 2;
    default:
      break;
  }

  // Installed before anything is started: a Ctrl-C during the set-up then only sets gStop, and the
  // program still reaches the orderly shutdown at the end.
  stopOnSignals();

  getLibVersion();

  // The simulator works on the pty's master descriptor. Locals are destroyed in reverse order, so
  // with pty declared first, sim is gone before it on each return path.
  std::unique_ptr<hbxtq_sim::LinkedPty> pty;
  std::unique_ptr<hbxtq_sim::ModuleSim> sim;
  std::string port = options.port;
  if (port.empty()) {
    std::string error;
    pty = hbxtq_sim::LinkedPty::create("", "hbxtq-monitor", &error);
    if (!pty) {
      std::fprintf(stderr, "hbxtq-monitor: cannot set up the built-in simulator: %s\n",
                   error.c_str());
      return 1;
    }
    // The port name is opened from within this folder, so the change of directory has to come
    // before DOdaUPSGetDevice().
    if (chdir(pty->dir().c_str()) != 0) {
      std::fprintf(stderr, "hbxtq-monitor: cannot enter %s: %s\n", pty->dir().c_str(),
                   std::strerror(errno));
      return 1;
    }
    sim = hbxtq_sim::ModuleSim::Builder().build(pty->masterFd());
    port = hbxtq_sim::LinkedPty::kPortName;
    std::printf("built-in simulator on %s, opened as %s in %s\n", pty->slavePath().c_str(),
                port.c_str(), pty->dir().c_str());
  }

  PrintingCallBack callback;
  DOdaCommon::atHBXTQ* dev = nullptr;
  std::printf("connecting to %s\n", port.c_str());
  const int rc = DOdaUPSGetDevice(&dev, port, &callback);
  if (rc != 0 || dev == nullptr) {
    std::printf("hbxtq-monitor: DOdaUPSGetDevice returned %d\n", rc);
    return 1;
  }
  const bool connected = dev->getSerialStatus();
  std::printf("serial status: %s\n", connected ? "connected" : "not connected");
  // A device object exists even though its port did not open, so this path deletes it before
  // returning.
  if (!connected) {
    std::printf("hbxtq-monitor: could not open port %s\n", port.c_str());
    (void)DOdaUPSDelDevice();
    return 1;
  }

  // All times below count from here, including the wait for the version and the setting calls.
  // With --seconds 4 and a module that gives no version for 5 s, the main loop is not entered.
  const auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  };

  if (options.deviceVersion || options.setInputLostDelay || options.setCutOffDelay) {
    // Let the library learn the version first, so that the status event that
    // follows an accepted setting comes at once.
    while (!gStop && dev->getVersion().empty() && elapsedMs() < 5000) usleep(100000);
  }
  // The requests go out even if the wait above ran into its 5 s limit. The delays are passed on
  // without a range check in parseArgs; the text the library returns is printed as the outcome.
  if (options.deviceVersion) say("device version: \"" + visible(dev->getDevVersion()) + "\"");
  if (options.setInputLostDelay) {
    say("setDCinLostDelayTime(" + std::to_string(options.inputLostDelay) +
        "): " + dev->setDCinLostDelayTime(static_cast<int>(options.inputLostDelay)));
  }
  if (options.setCutOffDelay) {
    say("setDCoutCutOffDelayTime(" + std::to_string(options.cutOffDelay) +
        "): " + dev->setDCoutCutOffDelayTime(static_cast<int>(options.cutOffDelay)));
  }

  const long endMs = options.seconds * 1000;
  // The first table and the first emergency come after one full interval. Each due time then
  // advances by the interval and not from the current time: a table due at 5000 ms but printed at
  // 5040 is next due at 10000. Due times missed during the set-up are caught up one per pass.
  long nextInfo = options.infoEvery * 1000;
  long nextEmergency = options.emergencyEvery * 1000;
  char code = '0';
  // The built-in module's readings drift a little, as a real one's do, so
  // that the change events show too: 26.85 to 28.65 degrees, capacity 80 to 61.
  constexpr long kDriftMs = 3000;
  long nextDrift = kDriftMs;
  unsigned drift = 0;
  while (!gStop && (endMs == 0 || elapsedMs() < endMs)) {
    const long now = elapsedMs();
    if (options.infoEvery > 0 && now >= nextInfo) {
      printInfo(dev);
      nextInfo += options.infoEvery * 1000;
    }
    if (sim && now >= nextDrift) {
      ++drift;
      // The temperature is in tenths of a kelvin: 3000 is 26.85 degrees Celsius and 3018 is 28.65.
      // It climbs by 0.2 a step and falls back at each tenth step. The capacity loses one for
      // every two steps and returns to 80 after 40 steps, which is two minutes.
      sim->setTemperature(static_cast<uint16_t>(3000 + 2 * (drift % 10)));
      sim->setCapacity(static_cast<uint16_t>(80 - (drift / 2) % 20));
      nextDrift += kDriftMs;
    }
    if (sim && options.emergencyEvery > 0 && now >= nextEmergency) {
      sim->sendEmergency(code);
      // Goes through '0' to '6' and starts again.
      code = code == '6' ? '0' : static_cast<char>(code + 1);
      nextEmergency += options.emergencyEvery * 1000;
    }
    // Sleeps until whatever is due first. At 4200 ms with no end set, a table due at 5000 and a
    // drift due at 6000, wake starts as 5200 and is brought forward to 5000, giving a sleep of 800
    // ms.
    long wake = endMs == 0 ? now + 1000 : endMs;
    if (options.infoEvery > 0) wake = std::min(wake, nextInfo);
    if (sim && options.emergencyEvery > 0) wake = std::min(wake, nextEmergency);
    if (sim) wake = std::min(wake, nextDrift);
    (void)sleepUnlessStopped(std::max(1L, wake - now));
  }

  std::printf("stopping\n");
  (void)DOdaUPSDelDevice();
  dev = nullptr;
  // The simulator stops only after the library has deleted its device, so the module does not
  // disappear from under an open connection. The pty follows when main returns.
  sim.reset();
  std::printf("stopped\n");
  return 0;
}
