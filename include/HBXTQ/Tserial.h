// Tserial: one serial device, raw 8N1 (or the chosen parity), non-blocking.
//
// Knows nothing of the module's protocol. Holds no lock and runs no thread:
// callers that share one object between threads coordinate it themselves.
#ifndef HBXTQ_TSERIAL_H
#define HBXTQ_TSERIAL_H

#include "HBXTQ/export.h"

namespace DOdaCommon {

// Parity of the line; any other value is treated like parity_none.
enum serial_parity {
  parity_none = 0,
  parity_even = 1,
  parity_odd = 2,
  parity_mark = 3,   // parity bit always 1
  parity_space = 4,  // parity bit always 0
};

class HBXTQ_API Tserial {
 public:
  char deviceName[16];   // path of the last connect that had one; "" when it did not fit
  int baudRate;          // rate asked for by the last connect, as given
  serial_parity parity;  // parity asked for by the last connect
  int portFd;            // open descriptor, -1 while closed

  // A closed port.
  Tserial();
  // Closes the port if it is open.
  ~Tserial();
  Tserial(const Tserial&) = delete;
  Tserial& operator=(const Tserial&) = delete;

  // Opens `path` (O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), discards
  // pending data and configures the line raw at `rate` with `parity`, 8 data
  // bits, 1 stop bit, no flow control. An open port is closed first, whatever
  // the outcome. A terminal is held for this object alone while it is open
  // (advisory locks, flock and fcntl, which hold for root too and go with
  // the process however it ends).
  // Only a terminal is opened as a port: anything else that opens (a file, a
  // FIFO, a block device, /dev/null) is closed again before a byte is written.
  // Returns 0 when the device was opened; -1 for a null path (nothing printed);
  // -2 when the open failed, the path is not a terminal or has 16 characters or
  // more (prints "open fd error! "), or when another opener, in this process or
  // another, holds the device (prints "serial device PATH is in use by another
  // opener"). A rate outside the supported table prints "Unsupport this
  // baudrate, use 115200 by default. " and uses 115200.
  int connect(const char* path, int rate, serial_parity parity);
  // Closes the port; does nothing when it is closed.
  void disconnect();

  // Writes one byte; result as sendArray.
  int sendChar(char byte);
  // One write() of `count` bytes: its result (bytes taken, or -1), 0 while closed.
  int sendArray(char* bytes, int count);
  int sendArray(const char* bytes, int count);  // the same, for constant bytes
  // One byte read, or 0 when nothing was read (a received NUL reads as 0 too).
  char getChar();
  // Reads one line, one byte per read(), until CR, LF or NUL (stored and
  // counted), `size` bytes, or nothing more waiting. Appends no NUL; bytes
  // behind the line end stay queued. Returns the number of bytes stored.
  int getString(char* buffer, int size);
  // One read() of up to `size` bytes: the count, or 0 for none or an error.
  int getArray(char* buffer, int size);
};

}  // namespace DOdaCommon

#endif  // HBXTQ_TSERIAL_H
