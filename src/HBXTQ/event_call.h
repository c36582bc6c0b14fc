// One call of the host's callback, and its replacement.
//
// A host that swaps its callback (setCallBack) and frees the old one must
// find no call of the old one still running once setCallBack returns: the
// receive thread read the pointer a moment before, and the old object's
// onEvent would run on freed memory. So every call is counted, by the
// callback it began with, and a replacement waits for the calls of the
// callbacks it replaced (not for any that begin after it). From inside a
// call (onEvent, on the receive thread or wherever the decoder runs) and
// from the receive thread, nothing is waited for: that call cannot end
// first.
#ifndef HBXTQ_SRC_EVENT_CALL_H
#define HBXTQ_SRC_EVENT_CALL_H

#include "HBXTQ/atHBXTQ.h"

namespace DOdaCommon {

class EventCall {
 public:
  // Takes the device's callback now (null: none) and counts the call
  // until this object ends.
  explicit EventCall(atHBXTQ& device);
  ~EventCall();
  EventCall(const EventCall&) = delete;
  EventCall& operator=(const EventCall&) = delete;

  IatCallBack* callback() const { return callback_; }

 private:
  // Before callback_: members are made in this order, and taking the
  // callback sets the epoch it was taken in.
  unsigned epoch_ = 0;
  IatCallBack* const callback_;
};

// Sets the device's callback; returns once no call of a replaced one runs
// (at once on the receive thread).
void replaceCallBack(atHBXTQ& device, IatCallBack* callback);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_EVENT_CALL_H
