// One holder per serial device: two advisory locks on the open file
// description that every opener through this library takes (they hold for
// root too), and that the kernel drops with the description's last close,
// however the holder ends (SIGKILL and crashes included).
//
// Nothing that would outlive the holder: not the terminal's exclusive mode
// (TIOCEXCL), which a pseudo-terminal keeps while anything holds its other
// end (a simulator, a socat or ser2net link), so that a killed holder would
// keep every later non-root opener out; and no UUCP lock file in /var/lock,
// which a killed holder leaves behind for the next opener to judge stale.
#ifndef HBXTQ_SRC_TSERIAL_PORT_LOCK_H
#define HBXTQ_SRC_TSERIAL_PORT_LOCK_H

namespace DOdaCommon {

// Takes the port on the open terminal `fd`, without waiting: flock, and a
// write lock on the whole file by open file description (fcntl F_OFD_SETLK),
// which programs that lock with fcntl see as well. By open file description,
// not by process: a process's record lock (F_SETLK) would go with any close
// of the device in that process, a diagnosis's second look included. False
// when another opener holds either lock; `fd` then holds neither. The last
// close of `fd` releases the port.
bool holdPort(int fd);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TSERIAL_PORT_LOCK_H
