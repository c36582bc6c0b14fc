// Which thread is the library's receive thread.
#ifndef HBXTQ_SRC_RECEIVE_THREAD_H
#define HBXTQ_SRC_RECEIVE_THREAD_H

namespace DOdaCommon {

// True on a thread running the receive loop, that is inside the host's
// onEvent: such a thread must never wait for the receive thread to end.
bool onReceiveThread();

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_RECEIVE_THREAD_H
