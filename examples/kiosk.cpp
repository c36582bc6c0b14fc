// A kiosk that shuts itself down in time: it watches the module through the
// library and the host kit (HBXTQ/kit.h), counts down the time left before
// the module's output goes off, and shuts down once that is no more than the
// time it needs. It connects again after the port hangs up (an adapter
// pulled out) or the module falls silent, and takes no start value of the
// library's record for a reading: right after connecting "dcin" reads 0 and
// the delays 0, which would say "DC input lost, 0 s left".
//
//   kiosk [--margin SECONDS] [--seconds N] PORT [COMMAND [ARGUMENT...]]
//
// --margin   the time the kiosk needs to shut down (default 60 s)
// --seconds  stop after N seconds (default: until SIGINT or SIGTERM)
// COMMAND    run (without a shell) when it is time; without one the kiosk
//            only says what it would run: shutdown -h now
//
// One line a change on standard output, after the Unix time, and one a
// second while on battery:
//   1767350000.412 connected to /dev/ttyUSB0
//   1767350000.412 waiting for the module's values
//   1767350008.103 on line: runtime 125 s
//   1767350031.904 on battery: runtime 125 s
//   1767350065.907 shutdown: runtime 60 s, at most the 60 s needed: would run: shutdown -h now
// The library's own lines go to standard error, after "library: ".
#include <HBXTQ.h>
#include <HBXTQ/kit.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace kit = DOdaCommon::kit;
using kit::Clock;

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void say(const std::string& text) {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::printf("%.3f %s\n", now, text.c_str());
  std::fflush(stdout);
}

// What the library hands over on its threads, for the kiosk's own thread:
// the receive thread copies and returns at once.
struct Handed {
  enum Kind { kEmergency, kDocument, kPrinted } kind;
  std::string text;
};

class Inbox : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int type, std::string text) override {
    put({type == DOdaCommon::CB_EMERGENCY ? Handed::kEmergency : Handed::kDocument,
         std::move(text)});
  }
  // The library's printed lines (DOdaUPSSetPrintHandler), on any thread.
  static void printed(void* inbox, const char* text) {
    static_cast<Inbox*>(inbox)->put({Handed::kPrinted, text});
  }
  // What came, waiting until `until` for the first.
  std::deque<Handed> take(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, until, [this] { return !queue_.empty(); });
    std::deque<Handed> all;
    all.swap(queue_);
    return all;
  }

 private:
  void put(Handed handed) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(handed));
    }
    wake_.notify_one();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Handed> queue_;
};

class Kiosk {
 public:
  Kiosk(std::string port, int margin, std::vector<std::string> command)
      : port_(std::move(port)), margin_(margin), command_(std::move(command)), power_(margin) {}

  void run(std::optional<Clock::time_point> stopAt) {
    DOdaUPSSetPrintHandler(&Inbox::printed, &inbox_);
    link_.start(Clock::now());
    Clock::time_point nextLook = Clock::now();
    while (gStop == 0 && (!stopAt || Clock::now() < *stopAt)) {
      act(Clock::now());
      const Clock::time_point wake = std::min(nextLook, link_.due());
      for (const Handed& h : inbox_.take(std::min(wake, stopAt.value_or(wake)))) take(h);
      const Clock::time_point now = Clock::now();
      link_.tick(now);  // a silence, the end of the wait: acted on at the next turn
      if (now < nextLook) continue;
      // Once a second, as the NUT driver looks; a late look does not bunch the next ones.
      nextLook = std::max(nextLook + std::chrono::seconds(1), now);
      // A name that comes back (the adapter plugged in again) ends the wait.
      link_.name(port_, kit::lookAtName(port_), now);
      if (link_.connected()) {
        look(now);
      } else if (power_.onBattery()) {
        tell(now);  // an outage goes on while the port is away: so does the countdown
      }
      reapCommand();
    }
    link_.stop(Clock::now());
    act(Clock::now());
    DOdaUPSSetPrintHandler(nullptr, nullptr);
  }

 private:
  // Does what the connection's lifecycle asks: open the port, or drop the
  // device (the retry the library asks for: a new device object, so that
  // its record starts afresh and the kit's rule holds).
  void act(Clock::time_point now) {
    for (;;) {
      switch (link_.action()) {
        case kit::LinkAction::kNone:
          return;
        case kit::LinkAction::kOpen:
          connect(now);
          break;
        case kit::LinkAction::kDrop:
          DOdaUPSDelDevice();
          device_ = nullptr;
          if (link_.state() == kit::Link::kLost) say(link_.why() + ": reconnecting");
          link_.dropped(now);
          break;
      }
    }
  }

  void connect(Clock::time_point now) {
    const kit::PortChoice choice = kit::choosePort(port_);
    if (choice.refusal.empty()) {
      DOdaCommon::atHBXTQ* device = nullptr;
      if (DOdaUPSGetDevice(&device, choice.name, &inbox_) == 0 && device->getSerialStatus()) {
        device_ = device;
        link_.opened(kit::lookAtName(port_), now);
        power_.connected();  // nothing of the last connection is the module's now
        said_.clear();
        say("connected to " + choice.name);
        return;
      }
      DOdaUPSDelDevice();  // a fresh record for the next try
    }
    link_.openFailed(kit::whyNotOpened(choice, kit::Opener::kLoggedInUser), kit::lookAtName(port_),
                     now);
    say("cannot open " + port_ + ": " + link_.why() + "; next try in " +
        std::to_string(link_.wait().count()) + " s");
  }

  void take(const Handed& h) {
    const Clock::time_point now = Clock::now();
    switch (h.kind) {
      case Handed::kEmergency:
        // One queued from a connection already dropped tells nothing of this one.
        if (!link_.connected()) break;
        link_.emergency(now);
        power_.emergency(h.text, now);
        tell(now);
        break;
      case Handed::kDocument:
        break;  // the kiosk looks at the record once a second
      case Handed::kPrinted:
        if (kit::isUnreadableReply(h.text)) link_.unreadableReply(now);
        std::fprintf(stderr, "library: %s", h.text.c_str());
        break;
    }
  }

  void look(Clock::time_point now) {
    if (!device_->getSerialStatus()) {
      link_.hungUp("port hung up: " + port_, now);  // dropped at the next turn
      return;
    }
    DOdaCommon::hbxtqInfo info;
    device_->getHBXTQInfo(&info);
    link_.record(info, now);
    power_.values(kit::knownReadings(info, link_.answers()), now);
    power_.tick(now);
    tell(now);
  }

  // Says what changed, the countdown every second on battery, and shuts
  // down once per outage when it is time.
  void tell(Clock::time_point now) {
    const kit::RuntimeModel::Figures f = power_.figures(now);
    std::string state;
    if (!power_.known() || (f.runtime < 0 && !power_.onBattery())) {
      state = "waiting for the module's values";
    } else {
      state = std::string(power_.onBattery() ? "on battery" : "on line") + ": runtime " +
              (f.runtime >= 0 ? std::to_string(f.runtime) + " s" : "unknown");
    }
    if (state != said_ || power_.onBattery()) say(state);
    said_ = state;
    if (!power_.onBattery()) {
      shutDown_ = false;
      return;
    }
    if (shutDown_ || !(f.low || power_.cutOff())) return;
    shutDown_ = true;
    std::string command = "shutdown -h now";
    if (!command_.empty()) {
      command.clear();
      for (const std::string& word : command_) command += (command.empty() ? "" : " ") + word;
    }
    const std::string why = "shutdown: runtime " + std::to_string(f.runtime) + " s, at most the " +
                            std::to_string(margin_) + " s needed: ";
    if (command_.empty()) return say(why + "would run: " + command);
    say(why + "running: " + command);
    runCommand();
  }

  void runCommand() {
    std::vector<char*> argv;
    for (std::string& word : command_) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[0], argv.data());
      std::fprintf(stderr, "kiosk: cannot run %s: %s\n", argv[0], std::strerror(errno));
      _exit(127);
    }
    if (child < 0) say(std::string("cannot run the command: ") + std::strerror(errno));
    child_ = child > 0 ? child : 0;
  }

  void reapCommand() {
    int status = 0;
    if (child_ == 0 || waitpid(child_, &status, WNOHANG) != child_) return;
    child_ = 0;
    say("shutdown command " + (WIFEXITED(status)
                                   ? "exited with " + std::to_string(WEXITSTATUS(status))
                                   : std::string("ended by a signal")));
  }

  const std::string port_;
  const int margin_;
  std::vector<std::string> command_;
  Inbox inbox_;  // outlives the device: DOdaUPSDelDevice comes first (run)
  DOdaCommon::atHBXTQ* device_ = nullptr;
  kit::Connection link_;  // the port's lifecycle: when to open, drop, wait
  // Kept across reconnects: an outage goes on while the port is away (told
  // of each new connection, so that only this one's values count).
  kit::PowerState power_;
  std::string said_;
  bool shutDown_ = false;  // this outage's shutdown has been said (or run)
  pid_t child_ = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: kiosk [--margin SECONDS] [--seconds N] PORT [COMMAND [ARGUMENT...]]\n");
  return 2;
}

// A whole number from 0 to 86400, else -1.
long seconds(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n >= 0 && n <= 86400 ? n : -1;
}

}  // namespace

int main(int argc, char** argv) {
  long margin = 60;
  std::optional<long> stopAfter;
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    const long n = seconds(argv[i + 1]);
    if (n < 0) return usage();
    if (std::strcmp(argv[i], "--margin") == 0) {
      margin = n;
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      stopAfter = n;
    } else {
      return usage();
    }
  }
  if (i >= argc || argv[i][0] == '\0' || argv[i][0] == '-') return usage();
  const std::string port = argv[i];
  const std::vector<std::string> command(argv + i + 1, argv + argc);

  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Kiosk kiosk(port, static_cast<int>(margin), command);
  std::optional<Clock::time_point> stopAt;
  if (stopAfter) stopAt = Clock::now() + std::chrono::seconds(*stopAfter);
  kiosk.run(stopAt);
  return 0;
}
