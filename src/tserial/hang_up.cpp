#include "hang_up.h"

#include <poll.h>

namespace DOdaCommon {

bool portHungUp(const Tserial& port) {
  if (port.portFd == -1) return false;
  // No events asked for: POLLHUP is reported whatever is asked, and a poll
  // without a timeout takes nothing off the line.
  pollfd watched = {port.portFd, 0, 0};
  if (poll(&watched, 1, 0) != 1)
    return false;  // 0: nothing to report; -1: a signal, look again next pass
  return (watched.revents & POLLHUP) != 0;
}

}  // namespace DOdaCommon
