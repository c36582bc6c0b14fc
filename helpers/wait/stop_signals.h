// Stopping on a signal: without a byte on a pipe, a loop asleep in poll()
// would see Ctrl-C or SIGTERM only at its next timeout. The handler calls
// the hook given (which must be safe in a handler), sets gStop and writes
// to the pipe given, nothing else.
//   WakePipe wake;  stopOnSignals(wake.writeEnd());
//   loop: poll(wake.fd()) ... while (!gStop)
#ifndef HBXTQ_WAIT_STOP_SIGNALS_H
#define HBXTQ_WAIT_STOP_SIGNALS_H

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace hbxtq_wait {

// Set by any of the signals once stopOnSignals() has run.
inline std::atomic<int> gStop{0};  // lock-free: safe in a handler, and seen by every thread
// A byte is written to it at each signal; -1: none.
inline std::atomic<int> gStopWakeFd{-1};
// Called first at each signal; null: none.
inline std::atomic<void (*)()> gStopHook{nullptr};

// Call once, from the main thread, before the loop starts; `wakeFd` must
// stay open while the program runs.
inline void stopOnSignals(int wakeFd = -1, std::initializer_list<int> signals = {SIGINT, SIGTERM},
                          void (*hook)() = nullptr) {
  gStopWakeFd = wakeFd;
  gStopHook = hook;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = [](int) {
    // The interrupted code may be about to read errno.
    const int saved = errno;
    if (void (*const call)() = gStopHook.load()) call();
    gStop = 1;
    const char byte = 1;
    // A full pipe holds a wake-up already.
    const int fd = gStopWakeFd.load();
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
  };
  sigemptyset(&action.sa_mask);
  for (const int signal : signals) (void)sigaction(signal, &action, nullptr);
}

}  // namespace hbxtq_wait

#endif  // HBXTQ_WAIT_STOP_SIGNALS_H
