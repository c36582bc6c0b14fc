#include "HBXTQ/Tserial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port_lock.h"
#include "print/print.h"
#include "termios_config.h"

namespace DOdaCommon {

Tserial::Tserial() : deviceName{}, baudRate(0), parity(parity_none), portFd(-1) {}

Tserial::~Tserial() { disconnect(); }

int Tserial::connect(const char* path, int rate, serial_parity par) {
  if (path == nullptr) {
    disconnect();
    return -1;
  }

  // A path that does not fit deviceName is never opened: the name kept must
  // always be the name of the device that is open.
  std::memset(deviceName, 0, sizeof deviceName);
  const size_t length = std::strlen(path);
  const bool fits = length < sizeof deviceName;
  if (fits) std::memcpy(deviceName, path, length);
  baudRate = rate;
  parity = par;

  disconnect();

  // O_NOCTTY: the module's port must never become our controlling terminal.
  // O_NONBLOCK stays for the descriptor's whole life: no read ever waits.
  // O_CLOEXEC: a program the host starts must not inherit the port and its locks.
  portFd = fits ? ::open(deviceName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  // EBUSY: another program put the terminal in exclusive mode (TIOCEXCL),
  // which keeps out all but root. This library never does: the mode would
  // outlive a holder killed while the terminal's other end stays open.
  const bool busy = fits && portFd == -1 && errno == EBUSY;
  if (portFd == -1 && !busy) {
    printText("open fd error! \n");
    return -2;
  }
  // Only a terminal is a serial port. A file, a block device or /dev/zero
  // would take the module's commands as data and hand its own bytes back as
  // replies: it is closed before a byte is written, like a port that does
  // not open. Reading the settings is the test, and what they are built on.
  termios current;
  if (portFd != -1 && tcgetattr(portFd, &current) != 0) {
    (void)::close(portFd);
    portFd = -1;
    printText("open fd error! \n");
    return -2;
  }
  // Two openers would each take some of the module's lines.
  if (busy || !holdPort(portFd)) {
    printText("serial device %s is in use by another opener\n", deviceName);
    // Closed as it is: another program's exclusive mode is not ours to clear.
    if (portFd != -1) (void)::close(portFd);
    portFd = -1;
    return -2;
  }

  // Stale bytes from before the open are of no use; a failed flush leaves
  // them to the line reader, which copes with any input.
  (void)tcflush(portFd, TCIOFLUSH);

  speed_t speed;
  if (!speedForRate(rate, &speed)) printText("Unsupport this baudrate, use 115200 by default. \n");

  const termios wanted = rawLineSettings(current, speed, parity);
  // A refused setting is not reported: the port is open and usable as it is.
  (void)tcsetattr(portFd, TCSANOW, &wanted);
  return 0;
}

void Tserial::disconnect() {
  if (portFd != -1) {
    // The close drops the port's locks too. Nothing to do about a failing
    // close: the descriptor is released anyway.
    (void)::close(portFd);
    portFd = -1;
  }
}

int Tserial::sendChar(char byte) { return sendArray(&byte, 1); }

int Tserial::sendArray(const char* bytes, int count) {
  if (portFd == -1 || count <= 0) return 0;
  return static_cast<int>(::write(portFd, bytes, static_cast<size_t>(count)));
}

int Tserial::sendArray(char* bytes, int count) {
  return sendArray(static_cast<const char*>(bytes), count);
}

char Tserial::getChar() {
  char byte = 0;
  getArray(&byte, 1);
  return byte;
}

int Tserial::getString(char* buffer, int size) {
  if (portFd == -1) return 0;
  int stored = 0;
  // One byte per read(): bytes behind the line end stay queued for the next call.
  while (stored < size) {
    if (::read(portFd, buffer + stored, 1) <= 0) return stored;
    const char byte = buffer[stored++];
    if (byte == '\r' || byte == '\n' || byte == '\0') return stored;
  }
  return stored;
}

int Tserial::getArray(char* buffer, int size) {
  if (portFd == -1 || size <= 0) return 0;
  const ssize_t n = ::read(portFd, buffer, static_cast<size_t>(size));
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace DOdaCommon
