// Whether the terminal behind an open port has hung up.
//
// Without this a hang-up looks like a silent module: once a pseudo-terminal's
// master has closed or a USB adapter has been pulled out, every read of the
// descriptor returns 0 bytes at once (or fails with EIO) and every write fails
// with EIO, for good, while a quiet but present line only makes a
// non-blocking read fail with EAGAIN. The kernel reports the difference as
// POLLHUP, which a line that is merely quiet never shows (the port is opened
// with CLOCAL, so a lost carrier does not hang it up).
#ifndef HBXTQ_SRC_TSERIAL_HANG_UP_H
#define HBXTQ_SRC_TSERIAL_HANG_UP_H

#include "HBXTQ/Tserial.h"

namespace DOdaCommon {

// True when `port` is open and its terminal has hung up; it stays so until
// the port is closed. Does not wait and reads nothing.
bool portHungUp(const Tserial& port);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TSERIAL_HANG_UP_H
