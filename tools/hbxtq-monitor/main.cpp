// hbxtq-monitor: watch an HBX-TQ module through the library, as a host does;
// for people (the default view), scripts (--json), monitoring (--prom,
// --exec) and one-shot queries (--info, --device-version, the setters).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtin_sim.h"
#include "cli.h"
#include "exec_runner.h"
#include "exit_codes.h"
#include "human_view.h"
#include "json_view.h"
#include "options.h"
#include "prom_file.h"
#include "session.h"
#include "wait/wake_pipe.h"

using namespace hbxtq_monitor;

int main(int argc, char** argv) {
  // Lines must reach a pipe (a log, a script) as they happen.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  Options options;
  std::string problem;
  switch (parseOptions(argc, argv, &options, &problem)) {
    case Parsed::kHelp:
      printUsage(stdout);
      return kExitOk;
    case Parsed::kBadUsage:
      std::fprintf(stderr, "hbxtq-monitor: %s (--help lists the options)\n", problem.c_str());
      return kExitUsage;
    case Parsed::kRun:
      break;
  }

  std::unique_ptr<Sink> view;
  if (options.json) {
    view = std::make_unique<JsonView>(stdout, stderr);
  } else {
    view = std::make_unique<HumanView>(stdout, stderr);
  }
  std::vector<Sink*> sinks = {view.get()};
  auto fail = [&](const std::string& text, ExitCode code = kExitFailure) {
    Event e;
    e.kind = Kind::kError;
    e.text = text;
    e.code = code;
    view->emit(e);
    return code;
  };

  // A signal or the built-in simulator's end writes a byte here: the main
  // thread sleeps until it has something to do, and this is one thing.
  const hbxtq_wait::WakePipe wake;
  if (!wake.ok()) return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  stopOnSignals(wake.writeEnd());

  // The built-in simulator moves the monitor into its own folder: files and
  // commands stay where the operator started it.
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr)
    return fail(std::string("cannot tell the current folder: ") + std::strerror(errno));
  std::unique_ptr<PromFile> prom;
  if (!options.promFile.empty()) {
    const std::string path =
        options.promFile[0] == '/' ? options.promFile : std::string(here) + "/" + options.promFile;
    // What the option names cannot be a metrics file: told as a bad command line.
    if (!hbxtq_metrics::replaceable(path, &problem)) return fail(problem, kExitUsage);
    prom = std::make_unique<PromFile>(path);
    if (!prom->write(&problem)) return fail(problem);
    sinks.push_back(prom.get());
  }
  std::unique_ptr<ExecRunner> exec;
  if (!options.execCommand.empty()) {
    exec = std::make_unique<ExecRunner>(options.execCommand, here);
    sinks.push_back(exec.get());
  }

  std::unique_ptr<BuiltinSim> sim;
  std::string port = options.port;
  std::string note;
  if (port.empty()) {
    sim = BuiltinSim::start(
        options.scenario.empty() ? BuiltinSim::kDefaultScenario : options.scenario,
        [&wake] { wake.wake(); }, &problem);
    if (!sim) return fail("cannot start the built-in simulator: " + problem);
    // The library takes short names only: the simulator's link is opened
    // relative to its folder.
    if (chdir(sim->dir().c_str()) != 0)
      return fail("cannot enter " + sim->dir() + ": " + std::strerror(errno));
    port = sim->portName();
    note = " (" + sim->describe() + ")";
  }

  int rc;
  {
    Session session(options, port, note, sim != nullptr, sinks, wake.fd());
    if (options.oneShot()) {
      rc = session.oneShot();
    } else {
      Session::Watching watching;
      if (options.seconds > 0)
        watching.end = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
      watching.stop = [&] { return gStop != 0 || (sim && sim->finished()); };
      watching.pace = [&](std::chrono::steady_clock::time_point now) {
        if (!prom) return std::chrono::steady_clock::time_point::max();
        prom->tick(now);
        return prom->due();
      };
      rc = session.watch(watching);
    }
  }
  // The session's last events are in; the file must not miss them.
  if (prom) prom->flush();
  // What was queued for the operator's command still runs, unless a signal
  // asks the monitor to stop now.
  if (exec) (void)exec->waitIdle(std::chrono::seconds(10), [] { return gStop != 0; });
  return rc;
}
