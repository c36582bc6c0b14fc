/*
 * Counts this process's descriptors and threads by listing its /proc directories, and repeats the
 * count every 5 ms while waiting for an expected pair.
 */
#include "process_counts.h"

#include <dirent.h>

#include <chrono>
#include <thread>

namespace hbxtq_test {

namespace {

// Entries of a /proc directory, "." and ".." not counted.
size_t entries(const char* dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

}  // namespace

// The descriptor figure includes the one opendir holds during the listing; both sides of a
// comparison carry it.
Counts counts() { return {entries("/proc/self/fd"), entries("/proc/self/task")}; }

Counts settledCounts(const Counts& expected) {
  using Clock = std::chrono::steady_clock;
  Counts now = counts();
  for (const auto end = Clock::now() + std::chrono::seconds(5);
       (now.fds != expected.fds || now.threads != expected.threads) && Clock::now() < end;
       now = counts()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return now;
}

}  // namespace hbxtq_test
