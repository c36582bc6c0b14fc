/*
 * Plays the module's side of the serial line on a thread of its own, which sleeps in poll() on the
 * master and a wake pipe. Bytes read are cut into commands, recorded, answered from a table of
 * payloads and queued as timed pieces in outbox_, which the loop's next turn writes out. Other
 * threads change the table, queue lines or swap the descriptor under mutex_, and changed_ tells
 * waiting callers of progress. A Builder collects the settings, build() starts the thread and the
 * destructor stops it.
 */
#include "module_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace hbxtq_sim {

namespace {

constexpr size_t kHistory = 1000;
// The master reads EIO while nobody has the slave open and polls as hung up
// at once: look again after a pause, doubling while it lasts. The host's
// bytes wait in the queue meanwhile; only the module's own lines are lost.
constexpr int kHangupFirstRetryMs = 20;
constexpr int kHangupLastRetryMs = 500;

std::string hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

bool isHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

// ---- Builder -----------------------------------------------------------------

ModuleSim::Builder::Builder() {
  // The keys are whole commands, because answer() looks a command up as received. ATF0 and USTG
  // hold plain text, the others a 16-bit number in hex: 3000 tenths of a kelvin becomes "0BB8" and
  // goes out as "B03:0BB8".
  config_.payloads = {
      {"ATF0", "V1.02"},  {"USTG", "111"},      {"B03", hex4(3000)}, {"B22", hex4(80)},
      {"B11", hex4(100)}, {"B04", hex4(12600)}, {"UVLG", hex4(120)}, {"UCFG", hex4(5)},
  };
}

ModuleSim::Builder& ModuleSim::Builder::version(std::string text) {
  config_.payloads["ATF0"] = std::move(text);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::temperatureTenthsKelvin(uint16_t value) {
  config_.payloads["B03"] = hex4(value);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::capacity(uint16_t value) {
  config_.payloads["B22"] = hex4(value);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::flags(std::string three) {
  config_.payloads["USTG"] = std::move(three);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::inputLostDelay(uint16_t value) {
  config_.payloads["UVLG"] = hex4(value);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::cutOffDelay(uint16_t value) {
  config_.payloads["UCFG"] = hex4(value);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::batteryLife(uint16_t value) {
  config_.payloads["B11"] = hex4(value);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::batteryVoltage(uint16_t value) {
  config_.payloads["B04"] = hex4(value);
  return *this;
}
// Adds a command or replaces a default. A tag beginning with UVLS or UCFS has no effect, since
// answer() handles settings before the table.
ModuleSim::Builder& ModuleSim::Builder::reply(std::string tag, std::string payload) {
  config_.payloads[std::move(tag)] = std::move(payload);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::lineEnd(std::string end) {
  config_.lineEnd = std::move(end);
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::replyDelay(std::chrono::milliseconds delay) {
  config_.replyDelay = delay;
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::splitLines(std::chrono::milliseconds gap, size_t at) {
  config_.split = true;
  config_.splitGap = gap;
  config_.splitAt = at;
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::garbage(std::string bytes, unsigned every) {
  config_.garbage = std::move(bytes);
  config_.garbageEvery = every;
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::silent(bool on) {
  config_.silent = on;
  return *this;
}
ModuleSim::Builder& ModuleSim::Builder::refuseSettings(bool on) {
  config_.refuseSettings = on;
  return *this;
}

std::unique_ptr<ModuleSim> ModuleSim::Builder::build(int masterFd, std::string* error) {
  std::unique_ptr<ModuleSim> module(new ModuleSim(masterFd, config_));
  if (!module->start(error)) return nullptr;
  return module;
}

// ---- Life ----------------------------------------------------------------------

namespace {

bool makeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

}  // namespace

ModuleSim::ModuleSim(int masterFd, Builder::Config config)
    : fd_(masterFd), config_(std::move(config)) {}

bool ModuleSim::start(std::string* error) {
  auto fail = [error](const std::string& what) {
    *error = "module simulator: " + what;
    return false;
  };
  if (!makeNonBlocking(fd_))
    return fail(std::string("bad master descriptor: ") + std::strerror(errno));
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
    return fail(std::string("pipe: ") + std::strerror(errno));
  // Stored before the thread starts, since run() polls the pipe from its first turn; if the thread
  // cannot start, the destructor still closes both ends.
  wakePipe_[0] = ends[0];
  wakePipe_[1] = ends[1];
  try {
    thread_ = std::thread(&ModuleSim::run, this);
  } catch (const std::system_error& e) {
    return fail(std::string("thread: ") + e.what());
  }
  return true;
}

// The byte in the pipe ends a poll() that is running or about to run, and the loop then finds
// stop_. The pipe is closed after the join, when nothing polls it any more; the master is left
// open for the caller.
ModuleSim::~ModuleSim() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake();
    thread_.join();
  }
  for (int end : wakePipe_) {
    if (end != -1) (void)close(end);
  }
}

// The pipe is non-blocking, so callers may hold mutex_ here. A byte written before the thread
// reaches poll() stays in the pipe and ends that poll() at once.
void ModuleSim::wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up; nothing else can go wrong here.
  (void)!write(wakePipe_[1], &byte, 1);
}

// Waits until run() has let go of the old descriptor, so the caller may close it on return. run()
// does that at the top of its loop, so a call from the command hook, on that same thread, would
// wait for itself. Lines that fall due before attach() are lost.
void ModuleSim::detach() {
  std::unique_lock<std::mutex> lock(mutex_);
  fd_ = -1;
  wake();
  changed_.wait(lock, [&] { return fdInUse_ == -1 || stop_; });
}

bool ModuleSim::attach(int masterFd) {
  if (!makeNonBlocking(masterFd)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = masterFd;
  wake();
  return true;
}

// The tap runs on the module's thread with mutex_ held, so it must not call this object's locking
// methods: the mutex is not recursive.
void ModuleSim::setTap(Tap tap) {
  std::lock_guard<std::mutex> lock(mutex_);
  tap_ = std::move(tap);
}

void ModuleSim::setCommandHook(CommandHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandHook_ = std::move(hook);
}

void ModuleSim::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // queueLine() compares with this to tell whether the loop needs a wake-up.
    moduleThread_ = std::this_thread::get_id();
  }
  bool hangup = false;
  int hangupRetryMs = kHangupFirstRetryMs;
  bool writeBlocked;
  for (;;) {
    int timeout;
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      // One turn works with one descriptor: fdInUse_ changes just here, under the lock, while fd_
      // may change at any time. A new descriptor starts with the shortest hang-up pause.
      if (fdInUse_ != fd_) {
        fdInUse_ = fd_;
        hangup = false;
        hangupRetryMs = kHangupFirstRetryMs;
        changed_.notify_all();  // detach() waits for this
      }
      fd = fdInUse_;
      timeout = flushOutput();
      writeBlocked = writeBlocked_;
    }
    if (fd == -1) hangup = true;  // no cable: wait on the wake pipe alone

    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (writeBlocked ? POLLOUT : 0)), 0},
                     {wakePipe_[0], POLLIN, 0}};
    const nfds_t count = hangup ? 1 : 2;
    pollfd* watched = hangup ? &fds[1] : &fds[0];
    int wait = timeout;
    // The pauses run 20, 40, 80, 160, 320 and then 500 ms, cut short if a piece is due sooner.
    // With no descriptor there is nothing to look at again, so only a wake-up or a due piece ends
    // the wait.
    if (hangup && fd != -1) {
      wait = wait < 0 ? hangupRetryMs : std::min(wait, hangupRetryMs);
      hangupRetryMs = std::min(hangupRetryMs * 2, kHangupLastRetryMs);
    }
    const int ready = poll(watched, count, wait);
    if (ready < 0 && errno != EINTR) usleep(kHangupFirstRetryMs * 1000);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++wakeUps_;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(wakePipe_[0], drain, sizeof drain) > 0) {
      }
    }
    if (hangup) {
      hangup = false;  // look at the master again
      continue;
    }
    // Input goes first, so bytes the host wrote before closing are still read when POLLHUP comes
    // together with POLLIN.
    if (fds[0].revents & POLLIN) {
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        hangupRetryMs = kHangupFirstRetryMs;
        // The reply delay counts from here, not from the end of the hook: with a delay of 50 ms
        // and a hook that takes 30, the reply is due 20 ms after the hook returns.
        const auto arrived = Clock::now();
        std::vector<std::string> commands;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (tap_) tap_('>', std::string(buf, static_cast<size_t>(n)), false);
          commands = takeCommands(buf, static_cast<size_t>(n));
        }
        answerCommands(commands, arrived);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        hangup = true;  // EIO: the host has the slave closed
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      hangup = true;
    }
  }
}

// ---- Input ---------------------------------------------------------------------

std::vector<std::string> ModuleSim::takeCommands(const char* data, size_t size) {
  std::vector<std::string> commands;
  commands_.take({data, size}, [&](const std::string& command) { commands.push_back(command); });
  return commands;
}

void ModuleSim::answerCommands(const std::vector<std::string>& commands,
                               Clock::time_point arrived) {
  for (const std::string& command : commands) {
    // Copied under the lock for each command and called without it, so the hook may use the
    // setters, which lock mutex_, and setCommandHook() may replace it meanwhile.
    CommandHook hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = commandHook_;
    }
    // Outside the lock: the hook sets what the answer says.
    if (hook) hook(command);
    std::lock_guard<std::mutex> lock(mutex_);
    handleCommand(command, arrived);
  }
}

// Called with mutex_ held. A silent module still records the command. A caller woken by changed_
// gets the lock only after the reply is queued, so waitDrained() right after waitForCommand()
// covers that reply too.
void ModuleSim::handleCommand(const std::string& command, Clock::time_point arrived) {
  ++counts_[command];
  ++commandsReceived_;
  history_.push_back(command);
  // Only the history is cut; counts_ and commandsReceived_ go on counting past 1000.
  if (history_.size() > kHistory) history_.pop_front();
  changed_.notify_all();
  if (config_.silent) return;
  const std::string reply = answer(command);
  if (!reply.empty()) queueLine(reply, arrived + config_.replyDelay);
}

std::string ModuleSim::answer(const std::string& command) {
  // > [UVLS012c\r]  < [OK]   the value goes into what UVLG answers
  if (isSetting(command)) {
    // isSetting() has matched four characters, so substr(4) cannot throw; "UVLS" alone leaves no
    // digits and gets ERR. Four hex digits fit 16 bits: 012c is 300, kept as "012C", and the next
    // UVLG is answered "UVLG:012C".
    const std::string verb = command.substr(0, 4);
    const std::string digits = command.substr(4);
    if (config_.refuseSettings || digits.size() != 4 || !isHex(digits)) return "ERR";
    setPayloadHex(verb == "UVLS" ? "UVLG" : "UCFG",
                  static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16)));
    return "OK";
  }
  const auto found = config_.payloads.find(command);
  // An unknown command gets no line at all, but a known one with an empty payload is still
  // answered: B03 with "B03:".
  if (found == config_.payloads.end()) return "";
  return command + ":" + found->second;
}

// ---- Output --------------------------------------------------------------------

void ModuleSim::queueLine(const std::string& text, Clock::time_point notBefore) {
  ++linesProduced_;
  if (config_.garbageEvery != 0 && !config_.garbage.empty() &&
      linesProduced_ % config_.garbageEvery == 0) {
    outbox_.push_back(Piece{config_.garbage, notBefore, std::chrono::milliseconds(0), false});
  }
  const std::string line = text + config_.lineEnd;
  if (config_.split && line.size() >= 2) {
    // "USTG:111\r" has 9 bytes: splitAt 0 cuts it into "USTG" and ":111\r", and splitAt 20 is
    // limited to 8, which leaves one byte for the second piece.
    const size_t at =
        config_.splitAt == 0 ? line.size() / 2 : std::min(config_.splitAt, line.size() - 1);
    outbox_.push_back(Piece{line.substr(0, at), notBefore, std::chrono::milliseconds(0), false});
    // notBefore is the clock's zero point, so the gap after the first piece's write decides. Only
    // this piece ends the line, so a split line counts once.
    outbox_.push_back(Piece{line.substr(at), Clock::time_point{}, config_.splitGap, true});
  } else {
    outbox_.push_back(Piece{line, notBefore, std::chrono::milliseconds(0), true});
  }
  // The module's own thread writes it before it waits again.
  if (std::this_thread::get_id() != moduleThread_) wake();
}

// Called with mutex_ held. Returns the timeout for poll(): the milliseconds until the front piece
// is due, or -1 when the queue is empty or the terminal is full. Only the front is looked at, so
// an emergency queued behind a delayed reply waits for that reply.
int ModuleSim::flushOutput() {
  writeBlocked_ = false;
  while (!outbox_.empty()) {
    Piece& piece = outbox_.front();
    const auto now = Clock::now();
    const auto due = std::max(piece.notBefore, lastWrite_ + piece.gap);
    if (now < due) {
      // The cast drops the fraction, so 1 is added: 2.7 ms left gives 3, and poll() does not end
      // early and spin on a timeout of 0.
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
      return static_cast<int>(std::min<long long>(wait, INT_MAX));
    }
    ssize_t n = -1;
    if (fdInUse_ == -1) {
      errno = EIO;  // unplugged: the line is lost
    } else {
      n = write(fdInUse_, piece.bytes.data(), piece.bytes.size());
    }
    if (n > 0 && tap_) {
      const bool whole = static_cast<size_t>(n) == piece.bytes.size();
      tap_('<', piece.bytes.substr(0, static_cast<size_t>(n)), whole && piece.endsLine);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      writeBlocked_ = true;  // the host's input queue is full; wait for room
      return -1;
    }
    if (n < 0) {
      // Nobody at the other end: the bytes are gone, as on a cable.
      if (piece.endsLine) ++linesLost_;
    } else if (static_cast<size_t>(n) < piece.bytes.size()) {
      // The rest is due at once: lastWrite_ has not moved yet, so the gap is not waited for a
      // second time.
      piece.bytes.erase(0, static_cast<size_t>(n));
      continue;
    } else if (piece.endsLine) {
      ++linesSent_;
    }
    lastWrite_ = now;
    outbox_.pop_front();
    changed_.notify_all();
  }
  return -1;
}

void ModuleSim::sendEmergency(char code) { sendLine(std::string("EMSD") + code); }

// Silence stops replies only: a line sent here still goes out, with the line end, split and
// garbage in force but without the reply delay.
void ModuleSim::sendLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  queueLine(text, Clock::now());
}

void ModuleSim::sendRaw(const std::string& bytes) {
  if (bytes.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Raw bytes get no line end, split or garbage, and count as no line.
  outbox_.push_back(Piece{bytes, Clock::now(), std::chrono::milliseconds(0), false});
  wake();
}

// ---- State and controls ----------------------------------------------------------

void ModuleSim::setPayloadHex(const std::string& tag, uint16_t value) {
  config_.payloads[tag] = hex4(value);
}

// Does not lock, as its callers hold mutex_ already. A missing tag and text that is not hex both
// read as 0.
uint16_t ModuleSim::payloadHex(const std::string& tag) const {
  const auto found = config_.payloads.find(tag);
  if (found == config_.payloads.end()) return 0;
  return static_cast<uint16_t>(std::strtoul(found->second.c_str(), nullptr, 16));
}

void ModuleSim::setVersion(const std::string& text) { setReply("ATF0", text); }
void ModuleSim::setFlags(const std::string& three) { setReply("USTG", three); }
void ModuleSim::setTemperature(uint16_t tenthsKelvin) { setReply("B03", hex4(tenthsKelvin)); }
void ModuleSim::setCapacity(uint16_t value) { setReply("B22", hex4(value)); }
void ModuleSim::setInputLostDelay(uint16_t value) { setReply("UVLG", hex4(value)); }
void ModuleSim::setCutOffDelay(uint16_t value) { setReply("UCFG", hex4(value)); }
void ModuleSim::setBatteryLife(uint16_t value) { setReply("B11", hex4(value)); }
void ModuleSim::setBatteryVoltage(uint16_t value) { setReply("B04", hex4(value)); }

void ModuleSim::setReply(const std::string& tag, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.payloads[tag] = payload;
}

void ModuleSim::removeReply(const std::string& tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.payloads.erase(tag);
}

void ModuleSim::silent(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.silent = on;
}

void ModuleSim::refuseSettings(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.refuseSettings = on;
}

// The end is added in queueLine(), so lines already waiting keep the old one.
void ModuleSim::setLineEnd(const std::string& end) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.lineEnd = end;
}

void ModuleSim::setReplyDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.replyDelay = delay;
}

void ModuleSim::splitLines(std::chrono::milliseconds gap, size_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.split = true;
  config_.splitGap = gap;
  config_.splitAt = at;
}

void ModuleSim::noSplit() {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.split = false;
}

void ModuleSim::setGarbage(const std::string& bytes, unsigned every) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.garbage = bytes;
  config_.garbageEvery = every;
}

uint16_t ModuleSim::inputLostDelay() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return payloadHex("UVLG");
}

uint16_t ModuleSim::cutOffDelay() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return payloadHex("UCFG");
}

bool ModuleSim::reply(const std::string& tag, std::string* payload) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = config_.payloads.find(tag);
  if (found == config_.payloads.end()) return false;
  *payload = found->second;
  return true;
}

// > [UVLS012c\r]  > [UCFS000a\r]
bool ModuleSim::isSetting(const std::string& command) {
  const std::string verb = command.substr(0, 4);
  return verb == "UVLS" || verb == "UCFS";
}

bool ModuleSim::answers(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (config_.silent) return false;
  // A setting counts as answered even when the answer would be ERR.
  return isSetting(command) || config_.payloads.count(command) != 0;
}

// ---- Observation -------------------------------------------------------------------

size_t ModuleSim::commandCount(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = counts_.find(text);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<std::string> ModuleSim::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<std::string>(history_.begin(), history_.end());
}

size_t ModuleSim::commandsReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commandsReceived_;
}

std::string ModuleSim::lastCommand() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return history_.empty() ? std::string() : history_.back();
}

bool ModuleSim::waitForCommand(const std::string& text, size_t count,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is a total since the module was built, not since this call: after four USTG, pass 5
  // to wait for the next. A text not yet received fails the test even with a count of 0.
  return changed_.wait_for(lock, timeout, [&] {
    const auto found = counts_.find(text);
    return found != counts_.end() && found->second >= count;
  });
}

size_t ModuleSim::linesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return linesSent_;
}

size_t ModuleSim::linesLost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return linesLost_;
}

size_t ModuleSim::wakeUps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wakeUps_;
}

bool ModuleSim::waitDrained(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Empty means written to the terminal or lost, not that the host has read it.
  return changed_.wait_for(lock, timeout, [&] { return outbox_.empty(); });
}

}  // namespace hbxtq_sim
