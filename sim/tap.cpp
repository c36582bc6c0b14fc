#include "tap.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "trace.h"
#include "wait/poll_timeout.h"

namespace hbxtq_sim {

namespace {

using Clock = std::chrono::steady_clock;

// A line without its end, quiet this long, goes into the trace as it is: a
// module that ends its lines with nothing still gets one trace line each.
constexpr std::chrono::milliseconds kQuiet{100};
// What waits for a module's port that takes nothing now before the rest is
// dropped. Nothing waits for the host: what its line cannot take (nobody has
// it open for long) is lost, as on a port nobody reads, or the host would
// get old lines after the flush of its open.
constexpr size_t kMaxToModule = 64 * 1024;

}  // namespace

struct Tap::Impl {
  // One way through the tap.
  struct Way {
    Way(char d, const char* t, size_t most) : direction(d), to(t), maxQueued(most) {}
    const char direction;    // in the trace: '>' host to module, '<' module to host
    const char* const to;    // for messages
    const size_t maxQueued;  // what may wait for room
    std::string queued;      // taken from one side, not yet by the other
    bool lineOpen = false;   // the trace holds a line whose end has not come
    Clock::time_point lastByte;
    size_t dropped = 0;  // since it last went through
  };

  Options options;
  std::unique_ptr<Trace> trace;
  std::unique_ptr<HostLine> line;
  int port = -1;  // the module's port; -1 while it is hung up
  std::thread thread;
  LateReporter reporter;
  Way toModule{'>', "module", kMaxToModule};
  Way toHost{'<', "host", 0};
  Clock::time_point nextTry;
  std::string lastFailure;  // said once while it stays the same

  // What other threads see.
  mutable std::mutex mutex;
  bool stop = false;
  bool portOpen = true;
  size_t moduleBytes = 0;
  size_t hostBytes = 0;

  ~Impl() {
    if (port != -1) options.port->close();
  }
  void say(const std::string& what) {
    if (trace) trace->note(what);
    reporter.say(what);
  }
  void pass(Way& way, int fd, const char* data, size_t size);
  void push(Way& way, int fd);
  void sayTaken(Way& way);
  void hangUp(const std::string& why, Clock::time_point now);
  void look(Clock::time_point now);
  void quiet(Way& way, Clock::time_point now);
  int timeout(Clock::time_point now) const;
  // Reads what `from` has and relays it; false when `from` has hung up (*why).
  bool relay(int from, Way& way, int to, std::string* why);
  void run();
};

// Writes what it can now; the rest waits for room, up to the way's most.
void Tap::Impl::pass(Way& way, int fd, const char* data, size_t size) {
  if (way.queued.empty() && fd != -1) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  const size_t room = way.maxQueued - way.queued.size();
  way.queued.append(data, std::min(size, room));
  if (size > room) {
    if (way.dropped == 0) say(std::string("the ") + way.to + " takes nothing: bytes dropped");
    way.dropped += size - room;
  } else if (way.queued.empty()) {
    sayTaken(way);
  }
}

void Tap::Impl::push(Way& way, int fd) {
  if (way.queued.empty() || fd == -1) return;
  const ssize_t n = write(fd, way.queued.data(), way.queued.size());
  if (n > 0) way.queued.erase(0, static_cast<size_t>(n));
  if (way.queued.empty()) sayTaken(way);
}

void Tap::Impl::sayTaken(Way& way) {
  if (way.dropped == 0) return;
  say(std::string("the ") + way.to + " takes bytes again; " + std::to_string(way.dropped) +
      " were dropped");
  way.dropped = 0;
}

bool Tap::Impl::relay(int from, Way& way, int to, std::string* why) {
  char buffer[4096];
  const ssize_t n = read(from, buffer, sizeof buffer);
  if (n > 0) {
    // The bytes go on first; the trace takes its time after.
    pass(way, to, buffer, static_cast<size_t>(n));
    {
      std::lock_guard<std::mutex> lock(mutex);
      (way.direction == '>' ? moduleBytes : hostBytes) += static_cast<size_t>(n);
    }
    if (trace) trace->bytes(way.direction, std::string(buffer, static_cast<size_t>(n)), false);
    const char last = buffer[n - 1];
    way.lineOpen = last != '\r' && last != '\n';
    way.lastByte = Clock::now();
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  *why = n == 0 ? "end of file" : std::strerror(errno);
  return false;
}

void Tap::Impl::hangUp(const std::string& why, Clock::time_point now) {
  options.port->close();
  port = -1;
  line->unplug();
  {
    std::lock_guard<std::mutex> lock(mutex);
    portOpen = false;
  }
  toModule.queued.clear();
  toHost.queued.clear();
  nextTry = now + options.retry;
  lastFailure.clear();
  say("unplugged: module port " + options.port->name() + " hung up (" + why +
      "): the host's line is unplugged until the port is back");
}

// Looks for the port that hung up.
void Tap::Impl::look(Clock::time_point now) {
  if (port != -1 || now < nextTry) return;
  nextTry = now + options.retry;
  std::string error;
  const int fd = options.port->open(&error);
  if (fd == -1) {
    if (error != lastFailure) reporter.say("still away: " + error);
    lastFailure = error;
    return;
  }
  if (!line->plugBack(&error)) {
    options.port->close();
    say("plug back failed: " + error);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    portOpen = true;
  }
  port = fd;
  say("plugged back: module port " + options.port->name() + " is back; " + line->slavePath() +
      " behind the same link");
}

void Tap::Impl::quiet(Way& way, Clock::time_point now) {
  if (!way.lineOpen || now - way.lastByte < kQuiet) return;
  if (trace) trace->bytes(way.direction, "", true);
  way.lineOpen = false;
}

int Tap::Impl::timeout(Clock::time_point now) const {
  Clock::time_point next = Clock::time_point::max();
  if (port == -1) next = nextTry;
  for (const Way* way : {&toModule, &toHost}) {
    if (way->lineOpen) next = std::min(next, way->lastByte + kQuiet);
  }
  return hbxtq_wait::pollTimeout(next, now);
}

void Tap::Impl::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stop) return;
    }
    auto now = Clock::now();
    look(now);
    quiet(toModule, now);
    quiet(toHost, now);
    const int master = line->masterFd();
    pollfd fds[3] = {
        {line->wakeFd(), POLLIN, 0},
        {port, static_cast<short>(POLLIN | (toModule.queued.empty() ? 0 : POLLOUT)), 0},
        {master, static_cast<short>(POLLIN | (toHost.queued.empty() ? 0 : POLLOUT)), 0}};
    // A descriptor of -1 is left out by poll().
    if (poll(fds, 3, timeout(now)) < 0 && errno != EINTR) usleep(20000);
    if (fds[0].revents & POLLIN) line->drainWakeUps();
    now = Clock::now();
    std::string why;
    if (port != -1) {
      const short got = fds[1].revents;
      if (got & POLLIN) {
        if (!relay(port, toHost, master, &why)) hangUp(why, now);
      } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
        hangUp(got & POLLNVAL ? "not open" : "hang-up", now);
      } else if (got & POLLOUT) {
        push(toModule, port);
      }
    }
    // The pseudo-terminal keeps its own slave open: a host that comes and
    // goes is no hang-up. After a hang-up of the port it is closed.
    if (line->masterFd() != -1 && line->masterFd() == master) {
      if (fds[2].revents & POLLIN) (void)relay(master, toModule, port, &why);
      if (fds[2].revents & POLLOUT) push(toHost, master);
    }
  }
}

// ---- The public face -----------------------------------------------------------

std::unique_ptr<Tap> Tap::start(Options options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->port = options.port->open(error);
  if (impl->port == -1) return nullptr;
  impl->options = std::move(options);
  if (!impl->options.traceFile.empty()) {
    impl->trace = Trace::open(impl->options.traceFile, error);
    if (!impl->trace) return nullptr;
    impl->trace->onFailure(impl->options.onTraceFailure);
  }
  impl->line = HostLine::create(impl->options.dir, impl->options.tempPrefix,
                                impl->options.slaveOwner, "tap", error);
  if (!impl->line) return nullptr;
  if (impl->trace) impl->trace->note("tap: module port " + impl->options.port->name());
  try {
    impl->thread = std::thread(&Impl::run, impl.get());
  } catch (const std::system_error& e) {
    *error = std::string("tap: thread: ") + e.what();
    return nullptr;
  }
  return std::unique_ptr<Tap>(new Tap(std::move(impl)));
}

Tap::Tap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tap::~Tap() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
  }
  impl_->line->wake();
  impl_->thread.join();
}

const HostLine& Tap::line() const { return *impl_->line; }

bool Tap::modulePlugged() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->portOpen;
}

void Tap::setReporter(LateReporter::Reporter reporter) { impl_->reporter.set(std::move(reporter)); }

size_t Tap::bytesToModule() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->moduleBytes;
}

size_t Tap::bytesToHost() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->hostBytes;
}

}  // namespace hbxtq_sim
