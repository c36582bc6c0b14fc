// Open descriptors and threads of this process, for tests that check that
// nothing is left behind.
#ifndef HBXTQ_TESTS_SUPPORT_PROCESS_COUNTS_H
#define HBXTQ_TESTS_SUPPORT_PROCESS_COUNTS_H

#include <cstddef>

namespace hbxtq_test {

struct Counts {
  size_t fds;
  size_t threads;
};

// The counts now.
Counts counts();

// The counts once they equal `expected`, or after five seconds: a joined
// thread may linger in /proc/self/task for a moment after the join.
Counts settledCounts(const Counts& expected);

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_PROCESS_COUNTS_H
