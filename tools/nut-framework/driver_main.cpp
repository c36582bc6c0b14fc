// A driver's program, as NUT's main.c runs its drivers:
//
//   ups.conf:  [dcups]  driver = NAME  port = /dev/ttyS0
//   upsdrvctl start dcups   ->   NAME -a dcups
//
// Reads its section of $NUT_CONFPATH/ups.conf, works in $NUT_STATEPATH,
// serves $NUT_STATEPATH/NAME-SECTION to upsd, and runs the driver (the
// upsdrv_* of ups_driver.h) on its loop.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "daemon.h"
#include "instance.h"
#include "log.h"
#include "main_loop.h"
#include "options.h"
#include "pid_file.h"
#include "process_facts.h"
#include "publisher.h"
#include "section_lock.h"
#include "text/visible_bytes.h"
#include "ups_conf.h"
#include "ups_driver.h"
#include "wait/stop_signals.h"
#include "wait/wake_pipe.h"

namespace hbxtq_nut {

namespace {

// The longest upsdrvctl start waits for the first try at the device.
constexpr std::chrono::seconds kDetachLimit{5};

// The section's lock, marked ending in the signal handler itself: a start
// that follows `upsdrvctl stop` at once must find the mark however busy
// this process is.
std::atomic<const SectionLock*> gSectionLock{nullptr};

void markEnding() {
  if (const SectionLock* lock = gSectionLock.load()) (void)lock->markEnding();
}

// Nothing to reload on SIGHUP (the section is read once); a client gone
// mid-reply is the socket server's to see, not a reason to die.
void ignoreHangUpAndPipe() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGPIPE, &action, nullptr);
  (void)sigaction(SIGHUP, &action, nullptr);
}

std::string fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

int fail(const std::string& error) {
  logMessage(LOG_ERR, "%s", error.c_str());
  return EXIT_FAILURE;
}

void removePidFile(const std::string& path) {
  // (Gone already when the driver was told to stop.)
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    logMessage(LOG_WARNING, "cannot remove %s: %s", path.c_str(), std::strerror(errno));
  }
}

}  // namespace

int driverMain(int argc, char** argv, const DriverInfo& info) {
  CommandLine line;
  std::string error;
  if (!parseCommandLine(argc, argv, &line, &error)) {
    std::fprintf(stderr, "%s: %s\n", info.name, hbxtq_text::printable(error).c_str());
    printHelp(stderr, info);
    return EXIT_FAILURE;
  }
  switch (line.action) {
    case CommandLine::Action::kHelp:
      printHelp(stdout, info);
      return EXIT_SUCCESS;
    case CommandLine::Action::kVersion:
      std::printf("%s %s, %s%s\n", info.name, info.version, info.title,
                  *info.internal != '\0' ? (std::string(" (") + info.internal + ")").c_str() : "");
      return EXIT_SUCCESS;
    case CommandLine::Action::kList:
      printKeyList(stdout, info);
      return EXIT_SUCCESS;
    case CommandLine::Action::kKillPower:
      if (info.killPower) return info.killPower();
      std::fprintf(stderr, "%s: this driver cannot power off the load; nothing was done\n",
                   info.name);
      return EXIT_FAILURE;
    case CommandLine::Action::kRun:
      break;
  }

  openLog(info.name, line.debug, line.quiet);
  if (line.section.find('/') != std::string::npos || line.section == "." || line.section == "..") {
    return fail("section name '" + line.section + "' cannot name a socket");
  }
  const std::string confPath = fromEnvironment("NUT_CONFPATH", "/etc/nut");
  const std::string statePath = fromEnvironment("NUT_STATEPATH", "/run/nut");
  UpsConf conf;
  const std::vector<ConfEntry>* section = nullptr;
  if (line.readConf) {
    if (!readUpsConf(confPath + "/ups.conf", &conf, &error)) return fail(error);
    const auto found = conf.sections.find(line.section);
    if (found == conf.sections.end()) {
      return fail("no section [" + line.section + "] in " + confPath + "/ups.conf");
    }
    section = &found->second;
  }
  DriverConfig config;
  if (!buildConfig(line, conf.globals, section, info, &config, &error)) return fail(error);

  // Relative port names are taken from here.
  if (chdir(statePath.c_str()) != 0) {
    return fail("cannot work in the state path " + statePath + ": " + std::strerror(errno));
  }
  struct stat folder;
  if (stat(".", &folder) == 0) {
    const std::string warning = openToAll(statePath, folder);
    if (!warning.empty()) logMessage(LOG_WARNING, "%s", warning.c_str());
  }
  const std::string socketPath = statePath + "/" + info.name + "-" + config.section;
  const std::string pidPath = socketPath + ".pid";
  // In the background at once: the section's lock, the socket and the PID
  // file are this process's, so a later start finds their holder alive.
  // Standard error stays until the first try at the device is done.
  if (!line.foreground) {
    if (!goToBackground(&error)) return fail(error);
  }
  // Still root: an older driver of the section is ended whoever of its users it runs as.
  SectionDriver self;
  ProcessFacts me;
  if (!readProcess("self", &me)) return fail("cannot read /proc/self: is /proc mounted?");
  self.program = me.name;
  self.section = config.section;
  self.startTicks = me.startTicks;
  self.users = {geteuid()};
  if (const passwd* pw = geteuid() == 0 ? getpwnam(config.user.c_str()) : nullptr)
    self.users.push_back(pw->pw_uid);
  SectionLock lock;
  Takeover takeover;
  if (!takeSection({socketPath + ".lock", pidPath, socketPath}, self, &lock, &takeover, &error))
    return fail(error);
  for (const std::string& note : takeover.notes) logMessage(LOG_NOTICE, "%s", note.c_str());
  if (takeover.ending.pid != 0 && takeover.ending.killed) {
    logMessage(LOG_WARNING,
               "the driver of [%s] before this one (PID %ld) was ending but still there after "
               "%lld s: ended it with SIGKILL",
               config.section.c_str(), static_cast<long>(takeover.ending.pid),
               static_cast<long long>(kStopWait.count()));
  } else if (takeover.ending.pid != 0) {
    logMessage(LOG_INFO,
               "the driver of [%s] before this one (PID %ld) was ending: waited %lld ms for it",
               config.section.c_str(), static_cast<long>(takeover.ending.pid),
               static_cast<long long>(takeover.ending.waited.count()));
  }
  if (takeover.pid != 0) {
    logMessage(LOG_NOTICE,
               "another driver of [%s] was running (PID %ld, %s): ended it%s, taking over",
               config.section.c_str(), static_cast<long>(takeover.pid), takeover.where.c_str(),
               takeover.killed ? " with SIGKILL" : "");
  }
  if (!dropPrivileges(config.user, config.group, &error)) return fail(error);
  if (!canWorkIn(statePath, &error)) return fail(error);

  SocketServer server;
  if (!server.listen(socketPath, &error)) return fail(error);
  if (!line.foreground && !haveSyslog()) {
    // In the background standard error is gone: without syslog this file is the log.
    const std::string logPath = socketPath + ".log";
    switch (logToFile(logPath, &error)) {
      case LogFile::kOpened:
        logMessage(LOG_NOTICE, "no syslog on this machine (no /dev/log): logging to %s",
                   logPath.c_str());
        break;
      case LogFile::kRefused:
        // Served all the same: whoever can put a FIFO there must not keep the UPS unwatched.
        logMessage(LOG_WARNING,
                   "no syslog on this machine (no /dev/log), and %s: the log goes to standard "
                   "error only, gone once the driver is in the background (remove what is "
                   "there and restart the driver)",
                   error.c_str());
        break;
      case LogFile::kFailed:
        return fail(error);
    }
  }
  if (!writePidFile(pidPath, &error)) return fail(error);
  // Static: the handler may write to it until the process ends.
  static const hbxtq_wait::WakePipe signals;
  gSectionLock = &lock;
  hbxtq_wait::stopOnSignals(signals.writeEnd(), {SIGTERM, SIGINT, SIGQUIT}, markEnding);
  ignoreHangUpAndPipe();
  logMessage(LOG_INFO, "serving [%s] on %s, port %s", config.section.c_str(), socketPath.c_str(),
             config.port.c_str());

  int rc = EXIT_SUCCESS;
  {
    Publisher ups(config.variables, &server);
    std::unique_ptr<UpsDriver> driver;
    if (!signals.ok()) {
      rc = fail("cannot make the signal pipe");
    } else if (!(driver = info.make(config, ups, &error))) {
      rc = fail(error);
    } else {
      ups.publishConfVariables();
      MainLoop loop(driver.get(), &ups, &server);
      if (!line.foreground) {
        // upsdrvctl start shows the first try at the device, and why it failed.
        loop.whenStarted(
            [] {
              logToStderr(false);
              detached();
            },
            kDetachLimit);
      }
      driver->start([&loop] { loop.started(); });
      loop.run(signals.fd());
      // Ending shows first (the lock's mark is made): upsdrvctl and upsd
      // see no driver from here, and the start that follows waits for the
      // port, which the device's teardown lets go of last.
      removePidFile(pidPath);
      server.close();
      logMessage(LOG_INFO, "stopping");
      driver->stop();
    }
  }
  server.close();
  removePidFile(pidPath);
  gSectionLock = nullptr;  // (the lock goes with this scope; no other thread is left)
  closeLog();
  return rc;
}

}  // namespace hbxtq_nut
