// A model of the HBX-TQ module, playing on the master end of a
// pseudo-terminal. Tests, the tools and people at a terminal all use this one
// model of the module.
//
//   auto sim = hbxtq_sim::ModuleSim::Builder()
//                  .version("V1.02")
//                  .temperatureTenthsKelvin(3000)
//                  .capacity(80)
//                  .lineEnd("\r")
//                  .build(masterFd, &error);
//   if (!sim) ... error says why
//
// The module answers each command (ASCII, ended by CR) with one line:
//   > [ATF0\r]      < [ATF0:V1.02]
//   > [USTG\r]      < [USTG:111]          module, DC input, battery
//   > [B03\r]       < [B03:0BB8]          tenths of a kelvin
//   > [B22\r]       < [B22:0050]          capacity
//   > [B11\r] [B04\r] [UVLG\r] [UCFG\r]   < [<tag>:<4 hex digits>]
//   > [UVLS012c\r]  < [OK]                the value is stored and UVLG returns it
//   > [UCFS000a\r]  < [OK]                likewise for UCFG
// each reply followed by the configured line end. Any other query that has a
// payload set with setReply() is answered "<tag>:<payload>"; the rest get no
// answer. Payload digits are upper-case.
//
// The module runs its own thread. Every member is thread-safe. Output is one
// ordered stream: lines are written in the order they were produced, so a
// line split in two is never interleaved with another.
//
// The thread wakes only for work: the host's bytes, a line due to go out, a
// call of the caller's (a stop, a new cable). An idle module costs nothing
// between the host's commands.
//
// The master descriptor stays the caller's: the simulator sets O_NONBLOCK on
// it and never closes it. While the host has the slave closed, the master
// reads EIO; the module then sleeps a little (longer the longer it lasts, up
// to half a second) and tries again, and what it writes in that time is
// lost, as it would be on a cable with nobody at the other end. detach()
// lets go of the descriptor (the cable is pulled out: the caller may close
// it then) and attach() takes a new one.
#ifndef HBXTQ_SIM_MODULE_SIM_H
#define HBXTQ_SIM_MODULE_SIM_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_commands.h"

namespace hbxtq_sim {

class ModuleSim {
 public:
  class Builder {
   public:
    Builder();
    // Payload of the ATF0 reply (default "V1.02").
    Builder& version(std::string text);
    // B03 payload, tenths of a kelvin (default 3000, 26.85 degrees Celsius).
    Builder& temperatureTenthsKelvin(uint16_t value);
    // B22 payload (default 80).
    Builder& capacity(uint16_t value);
    // USTG payload, three characters: module, DC input, battery (default "111").
    Builder& flags(std::string three);
    // UVLG / UCFG payloads (defaults 120 and 5).
    Builder& inputLostDelay(uint16_t value);
    Builder& cutOffDelay(uint16_t value);
    // B11 / B04 payloads (defaults 100 and 12600).
    Builder& batteryLife(uint16_t value);
    Builder& batteryVoltage(uint16_t value);
    // Any other query `tag` ("ATSN", "B26", ...) answered "<tag>:<payload>".
    Builder& reply(std::string tag, std::string payload);
    // Bytes after each line the module sends: "\r" (default), "\r\n", "\n" or "".
    Builder& lineEnd(std::string end);
    // Replies go out this long after their command arrived (default 0).
    Builder& replyDelay(std::chrono::milliseconds delay);
    // Every line goes out in two writes, `gap` apart: the first `at` bytes
    // (0: half the line, line end included) and the rest.
    Builder& splitLines(std::chrono::milliseconds gap, size_t at = 0);
    // Writes `bytes` before every `every`-th line the module sends.
    Builder& garbage(std::string bytes, unsigned every = 1);
    Builder& silent(bool on = true);
    Builder& refuseSettings(bool on = true);
    // Starts the module on `masterFd`. Null and *error (one line) when the
    // descriptor cannot be used or the module's wake-up pipe or thread cannot
    // be made (with too many open files, say).
    std::unique_ptr<ModuleSim> build(int masterFd, std::string* error);

   private:
    friend class ModuleSim;
    struct Config {
      std::map<std::string, std::string> payloads;
      std::string lineEnd = "\r";
      std::chrono::milliseconds replyDelay{0};
      std::chrono::milliseconds splitGap{0};
      size_t splitAt = 0;
      bool split = false;
      std::string garbage;
      unsigned garbageEvery = 0;
      bool silent = false;
      bool refuseSettings = false;
    };
    Config config_;
  };

  // Stops the module's thread and joins it.
  ~ModuleSim();
  ModuleSim(const ModuleSim&) = delete;
  ModuleSim& operator=(const ModuleSim&) = delete;

  // ---- Module state ------------------------------------------------------
  void setVersion(const std::string& text);
  void setTemperature(uint16_t tenthsKelvin);
  void setCapacity(uint16_t value);
  void setFlags(const std::string& three);
  void setInputLostDelay(uint16_t value);
  void setCutOffDelay(uint16_t value);
  void setBatteryLife(uint16_t value);
  void setBatteryVoltage(uint16_t value);
  // Payload for the query `tag`; an empty payload is sent as "<tag>:".
  void setReply(const std::string& tag, const std::string& payload);
  // Stops answering `tag` at all.
  void removeReply(const std::string& tag);
  // The values the module holds (a setting it accepted shows here).
  uint16_t inputLostDelay() const;
  uint16_t cutOffDelay() const;
  // The payload the module answers `tag` with; false if it answers nothing.
  bool reply(const std::string& tag, std::string* payload) const;
  // Whether the module answers `command` now: it is not silent, and the
  // command is a setting or a query it has a payload for.
  bool answers(const std::string& command) const;
  // Whether `command` sets one of the module's delays (UVLS..., UCFS...).
  static bool isSetting(const std::string& command);

  // ---- The cable -----------------------------------------------------------
  // Stops using the master descriptor; returns once the module's thread has
  // let go of it, so the caller may close it. Lines produced while detached
  // are lost.
  void detach();
  // Plays on `masterFd` from now on (sets O_NONBLOCK on it); false and errno
  // set if the descriptor cannot be used.
  bool attach(int masterFd);
  // Called on the module's thread with every byte read ('>', host to module)
  // and written ('<', module to host), in the order they passed; `lineDone`
  // when the bytes complete one of the module's lines (which may have no line
  // end at all). It must not call back into the module. Null: none.
  using Tap = std::function<void(char direction, const std::string& bytes, bool lineDone)>;
  void setTap(Tap tap);
  // Called on the module's thread with every command (without its CR) just
  // before the module answers it, with none of the module's locks held: it
  // may set the module's state (what the answer will say), but must not
  // call detach(). Null: none.
  using CommandHook = std::function<void(const std::string& command)>;
  void setCommandHook(CommandHook hook);

  // ---- Unasked output ----------------------------------------------------
  // Sends "EMSD<code>" and the line end, with the line faults below.
  void sendEmergency(char code);
  // Sends `bytes` exactly as given: no line end, no faults.
  void sendRaw(const std::string& bytes);
  // Sends `text` as one of the module's lines: the line end, the faults.
  void sendLine(const std::string& text);

  // ---- Behaviour and line faults -----------------------------------------
  // Reads and counts commands but answers none.
  void silent(bool on);
  // Answers UVLS / UCFS with "ERR" (no OK) and keeps the old value.
  void refuseSettings(bool on);
  void setLineEnd(const std::string& end);
  void setReplyDelay(std::chrono::milliseconds delay);
  // See Builder::splitLines.
  void splitLines(std::chrono::milliseconds gap, size_t at = 0);
  void noSplit();
  // See Builder::garbage; every 0 switches it off.
  void setGarbage(const std::string& bytes, unsigned every);

  // ---- What the module saw and did ---------------------------------------
  // How often the command `text` (without its CR, e.g. "B03", "UVLS012c")
  // arrived.
  size_t commandCount(const std::string& text) const;
  // All commands received, in order (the last 1000).
  std::vector<std::string> commands() const;
  // How many commands arrived in all.
  size_t commandsReceived() const;
  // The last command received, "" before the first.
  std::string lastCommand() const;
  // Waits until `text` has arrived `count` times in all; false on timeout.
  bool waitForCommand(const std::string& text, size_t count,
                      std::chrono::milliseconds timeout) const;
  // Lines written in full (replies and emergencies, not raw bytes), and
  // lines dropped because nobody had the slave open.
  size_t linesSent() const;
  size_t linesLost() const;
  // Waits until everything produced so far has been written (or dropped).
  bool waitDrained(std::chrono::milliseconds timeout) const;
  // How often the module's thread has woken up so far: once per read of the
  // host's bytes, line due, or call that needed it.
  size_t wakeUps() const;

 private:
  using Clock = std::chrono::steady_clock;
  // One write of the output stream.
  struct Piece {
    std::string bytes;
    Clock::time_point notBefore;       // absolute earliest time
    std::chrono::milliseconds gap{0};  // after the previous piece was written
    bool endsLine = false;             // counts as a line once written
  };

  ModuleSim(int masterFd, Builder::Config config);
  // What can fail in starting: the descriptor's flags, the pipe, the thread.
  bool start(std::string* error);
  void run();
  // Adds the host's bytes to the command being read; returns the commands
  // they completed. mutex_ held.
  std::vector<std::string> takeCommands(const char* data, size_t size);
  void answerCommands(const std::vector<std::string>& commands, Clock::time_point arrived);
  void handleCommand(const std::string& command, Clock::time_point arrived);
  std::string answer(const std::string& command);
  // Queues one line of the module with the line faults; mutex_ held.
  void queueLine(const std::string& text, Clock::time_point notBefore);
  // Writes what is due; returns the poll timeout until the next piece (-1:
  // nothing is due later) and sets writeBlocked_ when the host's queue is
  // full (the thread then waits for room).
  int flushOutput();
  void wake();
  void setPayloadHex(const std::string& tag, uint16_t value);
  uint16_t payloadHex(const std::string& tag) const;

  int fd_;            // the cable; -1 while detached (mutex_)
  int fdInUse_ = -1;  // what the thread works on this turn (mutex_)
  Tap tap_;
  CommandHook commandHook_;
  int wakePipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Builder::Config config_;
  HostCommands commands_;
  std::deque<Piece> outbox_;
  Clock::time_point lastWrite_{};
  size_t linesProduced_ = 0;  // for the garbage cadence
  size_t linesSent_ = 0;
  size_t linesLost_ = 0;
  std::map<std::string, size_t> counts_;
  std::deque<std::string> history_;
  size_t commandsReceived_ = 0;
  size_t wakeUps_ = 0;
  bool writeBlocked_ = false;
  bool stop_ = false;
  std::thread::id moduleThread_;  // (mutex_)
  std::thread thread_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_MODULE_SIM_H
