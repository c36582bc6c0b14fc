/*
 * Maps a bit rate to its termios constant and edits a copy of a port's record for 8-bit traffic
 * without echo, line editing or flow control. The constant found by the lookup is the speed the
 * second function takes. Neither touches a device, so a result counts only once it is written
 * back.
 */
#include "termios_config.h"

namespace DOdaCommon {

namespace {

struct RateRow {
  int rate;
  speed_t speed;
};

constexpr RateRow kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
    {921600, B921600},
};

// Address bit of c_cflag (ADDRB in newer kernel headers, absent in older ones).
constexpr tcflag_t kAddressBit = 0x20000000;

}  // namespace

bool speedForRate(int rate, speed_t* speed) {
  for (const RateRow& row : kRates) {
    if (row.rate == rate) {
      *speed = row.speed;
      return true;
    }
  }
  *speed = B115200;
  return false;
}

termios rawLineSettings(const termios& current, speed_t speed, serial_parity parity) {
  termios t = current;

  t.c_cflag |= CREAD | HUPCL | CLOCAL;
  // The switch only adds bits, so it must start from none: a port left on mark would otherwise
  // stay on mark when even is asked for.
  t.c_cflag &= ~(PARENB | CMSPAR | PARODD);
  t.c_iflag &= ~INPCK;

  // cfset*speed only fail for an invalid constant; ours come from the table.
  (void)cfsetispeed(&t, speed);
  (void)cfsetospeed(&t, speed);

  switch (parity) {
    case parity_even:
      t.c_cflag |= PARENB;
      t.c_iflag |= INPCK;
      break;
    case parity_odd:
      t.c_cflag |= PARENB | PARODD;
      t.c_iflag |= INPCK;
      break;
    case parity_mark:
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      t.c_iflag |= INPCK;
      break;
    case parity_space:
      t.c_cflag |= PARENB | CMSPAR;
      t.c_iflag |= INPCK;
      break;
    case parity_none:
    default:
      break;
  }

  t.c_cflag &= ~CSIZE;
  t.c_cflag |= CS8;
  t.c_cflag &= ~(CSTOPB | CRTSCTS | kAddressBit);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_lflag &= ~(ECHO | ICANON);
  t.c_iflag &= ~ICRNL;  // a CR from the module must stay a CR
  t.c_oflag = 0;

  // The tenth-of-a-second timer starts after the first byte, so it never ends a blocking read on a
  // silent line.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 1;
  // ISIG keeps its value; a zero disables each character on Linux, so byte 0x03 raises no SIGINT.
  t.c_cc[VINTR] = 0;
  t.c_cc[VQUIT] = 0;
  t.c_cc[VSUSP] = 0;
  return t;
}

}  // namespace DOdaCommon
