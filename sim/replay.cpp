#include "replay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "host_commands.h"
#include "replay_script.h"
#include "wait/poll_timeout.h"

namespace hbxtq_sim {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

struct Replay::Impl {
  Options options;
  std::unique_ptr<ReplayScript> script;
  std::unique_ptr<HostLine> line;
  std::thread thread;
  LateReporter reporter;

  // What other threads see.
  mutable std::mutex mutex;
  bool stop = false;
  bool finished = false;
  size_t commands = 0;
  size_t pieces = 0;

  // The replay's thread's own.
  bool running = false;  // the trace's clock runs (from `anchor`)
  bool over = false;     // the trace has ended, for good
  Clock::time_point anchor;
  size_t nextUnasked = 0;
  size_t nextPlug = 0;
  HostCommands fromHost;
  std::set<std::string> unanswered;                      // said once each
  std::multimap<Clock::time_point, std::string> outbox;  // in time order, then as queued
  bool writeBlocked = false;

  double traceAt(Clock::time_point now) const {
    return script->start() + std::chrono::duration<double>(now - anchor).count();
  }
  Clock::time_point realAt(double traceSeconds) const {
    return anchor + seconds(std::max(0.0, traceSeconds - script->start()));
  }
  void say(double at, const std::string& what) {
    char clock[32];
    std::snprintf(clock, sizeof clock, "%8.3f ", at);
    reporter.say(clock + what);
  }
  void startClock(Clock::time_point now) {
    running = true;
    anchor = now;
    nextUnasked = nextPlug = 0;
  }
  void plug(bool in, double at);
  void play(Clock::time_point now);
  void heard(const std::string& command, Clock::time_point now);
  void flush(Clock::time_point now);
  int timeout(Clock::time_point now) const;
  void run();
};

void Replay::Impl::plug(bool in, double at) {
  if (in == line->plugged()) return;
  if (!in) {
    line->unplug();
    outbox.clear();
    fromHost.clear();
    writeBlocked = false;
    say(at, "unplugged, as in the trace: the host's line is dead");
    return;
  }
  std::string error;
  if (line->plugBack(&error)) {
    say(at, "plugged back, as in the trace: " + line->slavePath() + " behind the same link");
  } else {
    say(at, "plug back failed: " + error);
  }
}

// The module's own lines and the plugs that are due, and the end.
void Replay::Impl::play(Clock::time_point now) {
  if (!running) return;
  const double at = traceAt(now);
  const std::vector<ReplayScript::Piece>& unasked = script->unasked();
  const std::vector<ReplayScript::Plug>& plugs = script->plugs();
  for (;;) {
    const bool lineDue = nextUnasked < unasked.size() && unasked[nextUnasked].at <= at;
    const bool plugDue = nextPlug < plugs.size() && plugs[nextPlug].at <= at;
    if (!lineDue && !plugDue) break;
    if (plugDue && (!lineDue || plugs[nextPlug].at <= unasked[nextUnasked].at)) {
      plug(plugs[nextPlug].plugged, plugs[nextPlug].at);
      ++nextPlug;
    } else {
      const ReplayScript::Piece& own = unasked[nextUnasked++];
      if (line->plugged()) outbox.emplace(realAt(own.at), own.bytes);
    }
  }
  if (at < script->end()) return;
  running = false;
  if (options.loop) {
    plug(true, at);
    say(at, "the trace ends: from its start again at the host's next command");
    return;
  }
  over = true;
  say(at, "the trace ends");
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  if (options.onFinished) options.onFinished();
}

void Replay::Impl::heard(const std::string& command, Clock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++commands;
  }
  if (over) return;
  if (!running) {
    startClock(now);
    say(script->start(), "the host's first command: the trace's clock runs");
  }
  const std::vector<ReplayScript::Piece>* reply = script->answer(command, traceAt(now));
  if (reply == nullptr) {
    if (unanswered.insert(command).second && options.onUnanswered) options.onUnanswered(command);
    return;
  }
  for (const ReplayScript::Piece& piece : *reply)
    outbox.emplace(now + seconds(piece.at), piece.bytes);
}

void Replay::Impl::flush(Clock::time_point now) {
  writeBlocked = false;
  while (!outbox.empty() && outbox.begin()->first <= now) {
    std::string& bytes = outbox.begin()->second;
    const ssize_t n = write(line->masterFd(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      writeBlocked = true;  // the host's input queue is full: wait for room
      return;
    }
    if (n >= 0 && static_cast<size_t>(n) < bytes.size()) {
      bytes.erase(0, static_cast<size_t>(n));
      continue;
    }
    // Written, or nobody at the other end (the bytes are gone, as on a cable).
    outbox.erase(outbox.begin());
    std::lock_guard<std::mutex> lock(mutex);
    ++pieces;
  }
}

// Until the next piece, line, plug or the end; -1 for nothing due.
int Replay::Impl::timeout(Clock::time_point now) const {
  Clock::time_point next = Clock::time_point::max();
  if (!outbox.empty() && !writeBlocked) next = outbox.begin()->first;
  if (running) {
    const std::vector<ReplayScript::Piece>& unasked = script->unasked();
    const std::vector<ReplayScript::Plug>& plugs = script->plugs();
    if (nextUnasked < unasked.size()) next = std::min(next, realAt(unasked[nextUnasked].at));
    if (nextPlug < plugs.size()) next = std::min(next, realAt(plugs[nextPlug].at));
    next = std::min(next, realAt(script->end()));
  }
  return hbxtq_wait::pollTimeout(next, now);
}

void Replay::Impl::run() {
  // A trace without a single command (a module listened to only) plays at once.
  if (!script->hasCommands()) startClock(Clock::now());
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stop) return;
    }
    auto now = Clock::now();
    play(now);
    flush(now);
    const int master = line->masterFd();
    pollfd fds[2] = {{line->wakeFd(), POLLIN, 0},
                     {master, static_cast<short>(POLLIN | (writeBlocked ? POLLOUT : 0)), 0}};
    const int ready = poll(fds, master == -1 ? 1 : 2, timeout(Clock::now()));
    if (ready < 0 && errno != EINTR) usleep(20000);
    if (fds[0].revents & POLLIN) line->drainWakeUps();
    if (master == -1 || !(fds[1].revents & POLLIN)) continue;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) continue;  // the slave is held open: no hang-up, only a spurious wake-up
    now = Clock::now();
    fromHost.take({buffer, static_cast<size_t>(n)},
                  [&](const std::string& command) { heard(command, now); });
  }
}

// ---- The public face -----------------------------------------------------------

std::unique_ptr<Replay> Replay::start(Options options, std::string* error) {
  std::vector<TraceLine> lines;
  if (!readTraceFile(options.traceFile, &lines, error)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->script = std::make_unique<ReplayScript>(lines);
  impl->line =
      HostLine::create(options.dir, options.tempPrefix, options.slaveOwner, "replay", error);
  if (!impl->line) return nullptr;
  impl->options = std::move(options);
  try {
    impl->thread = std::thread(&Impl::run, impl.get());
  } catch (const std::system_error& e) {
    *error = std::string("replay: thread: ") + e.what();
    return nullptr;
  }
  return std::unique_ptr<Replay>(new Replay(std::move(impl)));
}

Replay::Replay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Replay::~Replay() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->line->wake();
  impl_->thread.join();
}

const HostLine& Replay::line() const { return *impl_->line; }

double Replay::length() const { return impl_->script->end() - impl_->script->start(); }

bool Replay::finished() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->finished;
}

void Replay::setReporter(LateReporter::Reporter reporter) {
  impl_->reporter.set(std::move(reporter));
}

size_t Replay::commandsReceived() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->commands;
}

size_t Replay::piecesSent() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->pieces;
}

}  // namespace hbxtq_sim
