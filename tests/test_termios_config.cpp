// The raw line configuration as built from the record read from the device.
//
// A pseudo-terminal forces CS8 and clears PARENB whatever it is given, so the
// parity bits can only be checked on the record the port builds.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>

#include "tserial/termios_config.h"

using DOdaCommon::parity_even;
using DOdaCommon::parity_mark;
using DOdaCommon::parity_none;
using DOdaCommon::parity_odd;
using DOdaCommon::parity_space;
using DOdaCommon::rawLineSettings;
using DOdaCommon::serial_parity;
using DOdaCommon::speedForRate;

namespace {

constexpr tcflag_t kAddressBit = 0x20000000;

// ---- rates ----

struct RateCase {
  int rate;
  speed_t speed;
};

TEST(SpeedForRate, EveryRateOfTheTableHasItsOwnConstant) {
  const RateCase table[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},
      {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {576000, B576000},
      {921600, B921600},
  };
  for (const RateCase& c : table) {
    speed_t speed = B0;
    EXPECT_TRUE(speedForRate(c.rate, &speed)) << c.rate;
    EXPECT_EQ(c.speed, speed) << c.rate;
  }
}

TEST(SpeedForRate, AnyOtherRateFallsBackTo115200) {
  // 1000000 has a Linux constant but is not one of the supported rates;
  // B9600 is the constant's value, not a rate.
  const int others[] = {0, -1, -115200, 200, 115201, 1000000, 4000000, B9600, 2147483647};
  for (int rate : others) {
    speed_t speed = B0;
    EXPECT_FALSE(speedForRate(rate, &speed)) << rate;
    EXPECT_EQ(B115200, speed) << rate;
  }
}

// ---- the record ----

// A record as a device might report it, with every flag the configuration
// names in the "wrong" state and a few it must leave alone set.
termios dirtyRecord() {
  termios t;
  std::memset(&t, 0, sizeof t);
  t.c_cflag = CS5 | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | kAddressBit;
  t.c_iflag = IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
              IXANY | INPCK | IMAXBEL;
  t.c_oflag = OPOST | ONLCR | OCRNL;
  t.c_lflag = ECHO | ICANON | ISIG | ECHOE | ECHOK | IEXTEN | NOFLSH | TOSTOP;
  t.c_line = 3;
  for (size_t i = 0; i < NCCS; ++i) t.c_cc[i] = static_cast<cc_t>(0x40 + i);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

// All flags cleared, all control characters 0.
termios cleanRecord() {
  termios t;
  std::memset(&t, 0, sizeof t);
  cfsetispeed(&t, B50);
  cfsetospeed(&t, B50);
  return t;
}

// What every parity gets alike, whatever was read.
void expectRawSettings(const termios& out) {
  EXPECT_EQ(CS8, out.c_cflag & CSIZE);
  EXPECT_EQ(CREAD | HUPCL | CLOCAL, out.c_cflag & (CREAD | HUPCL | CLOCAL));
  EXPECT_EQ(0u, out.c_cflag & (CSTOPB | CRTSCTS | kAddressBit));
  EXPECT_EQ(0u, out.c_iflag & (IXON | IXOFF | IXANY | ICRNL));
  EXPECT_EQ(0u, out.c_lflag & (ECHO | ICANON));
  EXPECT_EQ(0u, out.c_oflag);
  EXPECT_EQ(1, out.c_cc[VMIN]);
  EXPECT_EQ(1, out.c_cc[VTIME]);
  EXPECT_EQ(0, out.c_cc[VINTR]);
  EXPECT_EQ(0, out.c_cc[VQUIT]);
  EXPECT_EQ(0, out.c_cc[VSUSP]);
}

// Everything the configuration does not name is as it was read.
void expectUnnamedKept(const termios& in, const termios& out) {
  const tcflag_t cflagNamed = CREAD | HUPCL | CLOCAL | PARENB | PARODD | CMSPAR | CSIZE | CSTOPB |
                              CRTSCTS | kAddressBit | CBAUD | CIBAUD;
  const tcflag_t iflagNamed = INPCK | IXON | IXOFF | IXANY | ICRNL;
  const tcflag_t lflagNamed = ECHO | ICANON;
  EXPECT_EQ(in.c_cflag & ~cflagNamed, out.c_cflag & ~cflagNamed);
  EXPECT_EQ(in.c_iflag & ~iflagNamed, out.c_iflag & ~iflagNamed);
  EXPECT_EQ(in.c_lflag & ~lflagNamed, out.c_lflag & ~lflagNamed);
  EXPECT_EQ(in.c_line, out.c_line);
  for (size_t i = 0; i < NCCS; ++i) {
    if (i == VMIN || i == VTIME || i == VINTR || i == VQUIT || i == VSUSP) continue;
    EXPECT_EQ(in.c_cc[i], out.c_cc[i]) << "c_cc[" << i << "]";
  }
}

struct ParityCase {
  const char* name;
  serial_parity parity;
  tcflag_t cflagBits;  // of PARENB | PARODD | CMSPAR
  bool inputCheck;     // INPCK
};

const ParityCase kParities[] = {
    {"none", parity_none, 0, false},
    {"even", parity_even, PARENB, true},
    {"odd", parity_odd, PARENB | PARODD, true},
    {"mark", parity_mark, PARENB | PARODD | CMSPAR, true},
    {"space", parity_space, PARENB | CMSPAR, true},
    {"out of range", static_cast<serial_parity>(5), 0, false},
};

TEST(RawLineSettings, ParityTableFromAnyStartingRecord) {
  const struct {
    const char* name;
    termios record;
  } starts[] = {{"dirty", dirtyRecord()}, {"clean", cleanRecord()}};

  for (const auto& start : starts) {
    for (const ParityCase& c : kParities) {
      SCOPED_TRACE(std::string(start.name) + " record, parity " + c.name);
      const termios out = rawLineSettings(start.record, B115200, c.parity);
      EXPECT_EQ(c.cflagBits, out.c_cflag & (PARENB | PARODD | CMSPAR));
      EXPECT_EQ(c.inputCheck, (out.c_iflag & INPCK) != 0);
      expectRawSettings(out);
      expectUnnamedKept(start.record, out);
    }
  }
}

TEST(RawLineSettings, FlagsTheLineDoesNotCareAboutKeepTheirValues) {
  // Spelled out for the dirty record, so a mask mistake in the helper above
  // cannot hide a flag that is cleared by accident.
  const termios in = dirtyRecord();
  const termios out = rawLineSettings(in, B115200, parity_none);
  EXPECT_EQ(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | IMAXBEL, out.c_iflag);
  EXPECT_EQ(ISIG | ECHOE | ECHOK | IEXTEN | NOFLSH | TOSTOP, out.c_lflag);

  // ISIG is not forced on either.
  const termios quiet = rawLineSettings(cleanRecord(), B115200, parity_none);
  EXPECT_EQ(0u, quiet.c_lflag);
  EXPECT_EQ(0u, quiet.c_iflag);
}

TEST(RawLineSettings, SpeedReplacesTheOneRead) {
  const speed_t speeds[] = {B50, B9600, B115200, B230400, B921600};
  for (speed_t speed : speeds) {
    const termios out = rawLineSettings(dirtyRecord(), speed, parity_none);
    EXPECT_EQ(speed, cfgetispeed(&out)) << speed;
    EXPECT_EQ(speed, cfgetospeed(&out)) << speed;
    EXPECT_EQ(speed, out.c_cflag & CBAUD) << speed;
  }
}

}  // namespace
