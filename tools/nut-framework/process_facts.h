// What the kernel says of a process, for deciding whether it is a driver
// this one may end: a process name alone proves nothing (any user can call
// a program `hbxtq`, and a PID file's number may be another's by now).
#ifndef HBXTQ_NUT_PROCESS_FACTS_H
#define HBXTQ_NUT_PROCESS_FACTS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace hbxtq_nut {

struct ProcessFacts {
  std::string name;                   // the kernel's short name ("hbxtq")
  std::vector<std::string> argv;      // its command line
  uid_t user = 0;                     // its effective user
  unsigned long long startTicks = 0;  // when it started, in clock ticks since boot
};

// The facts of `pid` ("self" for this process); false when it is gone (or a
// zombie, which serves nothing).
bool readProcess(const std::string& pid, ProcessFacts* facts);

// "hbxtq -a dcups, user nut": for messages, the command line made printable
// and cut at 100 characters.
std::string describe(const ProcessFacts& facts);

// Gone, or a zombie nobody has reaped yet (in a container the parent of a
// driver in the background may never reap it): either way it serves
// nothing. Every thread counts: a leader that is a zombie while its other
// threads are still on their way out keeps the port and the socket open.
bool gone(pid_t pid);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_PROCESS_FACTS_H
