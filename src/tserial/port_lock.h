// One holder per serial device: an advisory lock that every opener through
// this library takes (it holds for root too), and the terminal's exclusive
// mode, which keeps other non-root openers out altogether.
#ifndef HBXTQ_SRC_TSERIAL_PORT_LOCK_H
#define HBXTQ_SRC_TSERIAL_PORT_LOCK_H

namespace DOdaCommon {

// Takes the port on the open terminal `fd`, without waiting. False when
// another opener holds it.
bool holdPort(int fd);

// Leaves the exclusive mode before `fd` is closed, so that a later opener
// is not kept out while another descriptor keeps the terminal open. The
// advisory lock goes with the close.
void releasePort(int fd);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_TSERIAL_PORT_LOCK_H
