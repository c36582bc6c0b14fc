// Input a waiting exchange takes off the port on behalf of the receive thread.
//
// While an exchange owns the port, the receive thread does not read it. What
// the exchange finds there before its command goes out, and any emergency or
// bare line end it reads before its reply, belongs to the receive thread: it
// is handed over as raw bytes and read back, in arrival order, ahead of the
// port, so a line split across the hand-over is still assembled whole.
#ifndef HBXTQ_SRC_HAND_OVER_H
#define HBXTQ_SRC_HAND_OVER_H

#include "HBXTQ/atHBXTQ.h"

namespace DOdaCommon {

// Exchange side: appends `count` bytes for the receive thread.
void handOver(atHBXTQ& device, const char* bytes, size_t count);

// Exchange side: moves everything waiting on the port (bounded) to the receive thread.
void handOverWaitingInput(atHBXTQ& device);

// Whether a line read where a reply is expected is not one: an emergency,
// which the module sends unasked, or the bare end of a CR LF line.
bool isUnaskedLine(const char* line);

// Receive side, with Tserial::getString semantics: stores at most `size`
// bytes of one line, the handed-over bytes first, then the port's.
int readLinePiece(atHBXTQ& device, char* buffer, int size);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_HAND_OVER_H
