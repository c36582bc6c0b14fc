// The serial port on a pseudo-terminal: opening, the line settings it leaves
// on the device, and bytes and lines in both directions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HBXTQ/Tserial.h"
#include "pty_port.h"
#include "tserial/hang_up.h"

using DOdaCommon::parity_even;
using DOdaCommon::parity_mark;
using DOdaCommon::parity_none;
using DOdaCommon::parity_odd;
using DOdaCommon::portHungUp;
using DOdaCommon::serial_parity;
using DOdaCommon::Tserial;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

constexpr const char* kOpenError = "open fd error! \n";
constexpr const char* kRateWarning = "Unsupport this baudrate, use 115200 by default. \n";

bool fdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A file or link in the fixture's working directory, removed before the
// directory is.
class ScratchPath {
 public:
  // A symbolic link `name` to `target`.
  static ScratchPath link(const std::string& name, const std::string& target) {
    EXPECT_EQ(0, symlink(target.c_str(), name.c_str())) << name << ": " << std::strerror(errno);
    return ScratchPath(name);
  }
  // A regular file `name` holding `content`.
  static ScratchPath file(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
    return ScratchPath(name);
  }
  // A FIFO `name`.
  static ScratchPath fifo(const std::string& name) {
    EXPECT_EQ(0, mkfifo(name.c_str(), 0600)) << name << ": " << std::strerror(errno);
    return ScratchPath(name);
  }
  ScratchPath(ScratchPath&& other) noexcept : name_(std::move(other.name_)) { other.name_.clear(); }
  ~ScratchPath() {
    if (!name_.empty()) (void)unlink(name_.c_str());
  }
  const std::string& name() const { return name_; }

 private:
  explicit ScratchPath(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

class TserialTest : public ::testing::Test {
 protected:
  void connectPort(int rate = 115200) {
    ASSERT_EQ(0, serial.connect(port.portName(), rate, parity_none));
    ASSERT_NE(-1, serial.portFd);
  }

  // A connect that cannot open `path`, on `s` fresh or (openBefore) with the
  // port open: the message, a closed object, the old descriptor closed, and
  // this call's rate and parity kept. The caller checks deviceName.
  void expectOpenFails(Tserial& s, const char* path, bool openBefore) {
    int oldFd = -1;
    if (openBefore) {
      ASSERT_EQ(0, s.connect(port.portName(), 115200, parity_none));
      oldFd = s.portFd;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(-2, s.connect(path, 4800, parity_mark));
    EXPECT_EQ(kOpenError, testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1, s.portFd);
    if (openBefore) {
      EXPECT_FALSE(fdIsOpen(oldFd));
    }
    EXPECT_EQ(4800, s.baudRate);
    EXPECT_EQ(parity_mark, s.parity);
  }

  termios slaveSettings() {
    termios t;
    std::memset(&t, 0, sizeof t);
    EXPECT_EQ(0, tcgetattr(port.slaveFd(), &t)) << std::strerror(errno);
    return t;
  }

  void setSlaveSettings(const termios& t) {
    ASSERT_EQ(0, tcsetattr(port.slaveFd(), TCSANOW, &t)) << std::strerror(errno);
  }

  // Bytes waiting in the slave's input queue (the port's and the fixture's
  // descriptors share it).
  int queued() {
    const int n = port.queued();
    EXPECT_NE(-1, n) << std::strerror(errno);
    return n;
  }

  // The module sends `bytes`; returns once all of them wait on the slave.
  void moduleSends(const std::string& bytes) {
    const int want = queued() + static_cast<int>(bytes.size());
    (void)port.sendQueued(bytes, 2s);
    ASSERT_EQ(want, queued()) << "bytes did not reach the slave";
  }

  PtyPort port;  // declared first: outlives the port object
  Tserial serial;
};

// ---------------------------------------------------------------- closed

TEST_F(TserialTest, NewObjectIsClosed) {
  const Tserial fresh;
  EXPECT_EQ('\0', fresh.deviceName[0]);
  EXPECT_EQ(0, fresh.baudRate);
  EXPECT_EQ(parity_none, fresh.parity);
  EXPECT_EQ(-1, fresh.portFd);
}

// Every way of ending up closed: reads and writes touch nothing.
TEST_F(TserialTest, ClosedObjectReadsAndWritesNothing) {
  const auto check = [](Tserial& s, const char* how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(-1, s.portFd);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(0, s.sendArray("B03\r", 4));
    EXPECT_EQ(0, s.sendChar('X'));
    EXPECT_EQ(0, s.getString(buf, sizeof buf));
    EXPECT_EQ(0, s.getArray(buf, sizeof buf));
    EXPECT_EQ('\0', s.getChar());
    EXPECT_EQ(std::string(sizeof buf, '#'), std::string(buf, sizeof buf));
    s.disconnect();
    s.disconnect();
    EXPECT_EQ(-1, s.portFd);
  };

  Tserial fresh;
  Tserial disconnected;
  ASSERT_EQ(0, disconnected.connect(port.portName(), 115200, parity_none));
  const int fd = disconnected.portFd;
  disconnected.disconnect();
  EXPECT_FALSE(fdIsOpen(fd));
  Tserial failed;
  testing::internal::CaptureStdout();
  EXPECT_EQ(-2, failed.connect("./dev/ttyS9", 115200, parity_none));
  EXPECT_EQ(kOpenError, testing::internal::GetCapturedStdout());

  moduleSends("PENDING\r");  // would be read if anything touched the device
  check(fresh, "new object");
  check(disconnected, "after disconnect");
  check(failed, "after a failed connect");

  EXPECT_EQ(8, queued());
  EXPECT_EQ("", port.receive(20ms));  // nothing went out either
}

// ---------------------------------------------------------------- connect

TEST_F(TserialTest, NullPathClosesAndKeepsTheLastValues) {
  ASSERT_EQ(0, serial.connect(port.portName(), 9600, parity_odd));
  const int fd = serial.portFd;

  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, serial.connect(nullptr, 57600, parity_even));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(-1, serial.portFd);
  EXPECT_FALSE(fdIsOpen(fd));
  EXPECT_STREQ(port.portName(), serial.deviceName);
  EXPECT_EQ(9600, serial.baudRate);
  EXPECT_EQ(parity_odd, serial.parity);

  // On a closed object too.
  Tserial fresh;
  EXPECT_EQ(-1, fresh.connect(nullptr, 115200, parity_none));
  EXPECT_EQ(-1, fresh.portFd);
  EXPECT_EQ('\0', fresh.deviceName[0]);
}

TEST_F(TserialTest, UnopenablePathFailsAndClosesWhatWasOpen) {
  const char* const paths[] = {
      "./dev/ttyS9",  // no such device
      "./dev",        // a directory cannot be opened for writing
      "",             // an empty path is not a missing one
  };
  for (bool openBefore : {false, true}) {
    for (const char* path : paths) {
      SCOPED_TRACE(std::string("path \"") + path + (openBefore ? "\" after an open device" : "\""));
      Tserial s;
      expectOpenFails(s, path, openBefore);
      EXPECT_STREQ(path, s.deviceName);
    }
  }
}

// deviceName holds 15 characters: a longer path is never opened, even when it
// names a real device, and no shortened name of another device is kept.
TEST_F(TserialTest, PathTooLongForTheNameIsNotOpened) {
  const std::string fits = "./dev/ttyS5long";  // 15 characters, a second link to the port
  ASSERT_EQ(15u, fits.size());
  const ScratchPath fitsLink = ScratchPath::link(fits, port.slavePath());

  std::vector<ScratchPath> longLinks;
  for (size_t extra : {1, 2, 49}) {
    longLinks.push_back(ScratchPath::link(fits + std::string(extra, 'X'), port.slavePath()));
  }

  for (bool openBefore : {false, true}) {
    for (const ScratchPath& link : longLinks) {
      SCOPED_TRACE(std::to_string(link.name().size()) + " characters" +
                   (openBefore ? ", after an open device" : ""));
      Tserial s;
      expectOpenFails(s, link.name().c_str(), openBefore);
      EXPECT_STRNE(fits.c_str(), s.deviceName);
      EXPECT_STRNE(port.portName(), s.deviceName);
      EXPECT_EQ('\0', s.deviceName[0]);
    }
  }

  // The 15-character name is opened and kept whole.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, serial.connect(fits.c_str(), 115200, parity_none));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_NE(-1, serial.portFd);
  EXPECT_STREQ(fits.c_str(), serial.deviceName);
  moduleSends("OK\r");
  char buf[8];
  EXPECT_EQ(3, serial.getString(buf, sizeof buf));
}

TEST_F(TserialTest, SecondConnectClosesTheFirstDescriptorBeforeOpening) {
  connectPort();
  const int first = serial.portFd;
  ASSERT_EQ(0, serial.connect(port.portName(), 9600, parity_none));
  // The lowest free number is reused only if the first was closed before the open.
  EXPECT_EQ(first, serial.portFd);

  const ScratchPath other = ScratchPath::link("./other", port.slavePath());
  ASSERT_EQ(0, serial.connect(other.name().c_str(), 115200, parity_none));
  EXPECT_EQ(first, serial.portFd);
  EXPECT_STREQ("./other", serial.deviceName);
}

TEST_F(TserialTest, ConnectDiscardsBytesThatArrivedBefore) {
  moduleSends("STALE\r");
  connectPort();
  EXPECT_EQ(0, queued());
  char buf[16];
  EXPECT_EQ(0, serial.getString(buf, sizeof buf));
}

// Only a terminal is a serial port: a file, a FIFO, /dev/null or /dev/zero
// opens, but the module's commands would go into it as data and its bytes
// come back as replies. Each is closed before a byte is written, as a port
// that cannot be opened.
TEST_F(TserialTest, WhatIsNotATerminalIsClosedWithoutAByteWritten) {
  const std::string content("AB\rCD", 5);
  const ScratchPath plain = ScratchPath::file("./plain", content);
  const ScratchPath toPlain = ScratchPath::link("./to-plain", "plain");
  const ScratchPath fifo = ScratchPath::fifo("./fifo");
  // The FIFO's reader: whatever the port wrote would wait here.
  const int reader = open("./fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_NE(-1, reader) << std::strerror(errno);

  for (bool openBefore : {false, true}) {
    for (const char* path : {"/dev/null", "/dev/zero", "./plain", "./to-plain", "./fifo"}) {
      SCOPED_TRACE(std::string(path) + (openBefore ? " after an open device" : ""));
      Tserial s;
      expectOpenFails(s, path, openBefore);
      EXPECT_STREQ(path, s.deviceName);
    }
  }
  std::ifstream in(plain.name(), std::ios::binary);
  EXPECT_EQ(content,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  char byte;
  EXPECT_EQ(0, read(reader, &byte, 1)) << "bytes reached the FIFO";  // 0: empty, no writer left
  (void)close(reader);
}

// ---------------------------------------------------------------- settings

struct RateCase {
  int rate;
  speed_t speed;
  const char* printed;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.rate << " bit/s"; }

class TserialRateTest : public TserialTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TserialRateTest, ConfiguresTheSpeedOnTheDevice) {
  const RateCase& c = GetParam();
  termios before = slaveSettings();
  cfsetispeed(&before, B2400);
  cfsetospeed(&before, B2400);
  setSlaveSettings(before);

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, serial.connect(port.portName(), c.rate, parity_none));
  EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
  EXPECT_EQ(c.rate, serial.baudRate);
  const termios t = slaveSettings();
  EXPECT_EQ(c.speed, cfgetospeed(&t));
  EXPECT_EQ(c.speed, cfgetispeed(&t));
}

INSTANTIATE_TEST_SUITE_P(Rates, TserialRateTest,
                         ::testing::Values(RateCase{115200, B115200, ""},
                                           RateCase{921600, B921600, ""}, RateCase{50, B50, ""},
                                           RateCase{9600, B9600, ""},
                                           RateCase{200, B115200, kRateWarning},
                                           RateCase{0, B115200, kRateWarning}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           return "Rate" + std::to_string(info.param.rate);
                         });

// The pseudo-terminal keeps what it is given except parity and character
// size, so everything but those reads back as the port wrote it.
TEST_F(TserialTest, RawSettingsAreAppliedOnTheDevice) {
  for (bool isig : {true, false}) {
    SCOPED_TRACE(isig ? "ISIG set before" : "ISIG cleared before");
    termios before = slaveSettings();
    before.c_cflag &= ~(CREAD | CLOCAL | HUPCL);
    before.c_cflag |= CSTOPB | CRTSCTS;
    before.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INPCK | IGNBRK | INLCR;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ECHO | ICANON | ECHOE | IEXTEN;
    if (isig)
      before.c_lflag |= ISIG;
    else
      before.c_lflag &= ~ISIG;
    before.c_cc[VMIN] = 5;
    before.c_cc[VTIME] = 0;
    before.c_cc[VINTR] = 3;
    before.c_cc[VQUIT] = 28;
    before.c_cc[VSUSP] = 26;
    setSlaveSettings(before);

    connectPort();
    const termios t = slaveSettings();
    EXPECT_EQ(CS8, t.c_cflag & CSIZE);
    EXPECT_EQ(CREAD | CLOCAL | HUPCL, t.c_cflag & (CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(0u, t.c_cflag & (CSTOPB | CRTSCTS | PARENB));
    EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK));
    EXPECT_EQ(IGNBRK | INLCR, t.c_iflag & (IGNBRK | INLCR));
    EXPECT_EQ(0u, t.c_oflag);
    EXPECT_EQ(0u, t.c_lflag & (ECHO | ICANON));
    EXPECT_EQ(ECHOE | IEXTEN, t.c_lflag & (ECHOE | IEXTEN));
    EXPECT_EQ(isig, (t.c_lflag & ISIG) != 0);
    EXPECT_EQ(1, t.c_cc[VMIN]);
    EXPECT_EQ(1, t.c_cc[VTIME]);
    EXPECT_EQ(0, t.c_cc[VINTR]);
    EXPECT_EQ(0, t.c_cc[VQUIT]);
    EXPECT_EQ(0, t.c_cc[VSUSP]);

    const int flags = fcntl(serial.portFd, F_GETFL);
    EXPECT_EQ(O_NONBLOCK, flags & O_NONBLOCK);
    EXPECT_EQ(O_RDWR, flags & O_ACCMODE);
  }
}

// ---------------------------------------------------------------- lines

struct LineCase {
  const char* name;
  std::string pending;
  int size;
  std::vector<std::string> lines;  // what each call stores, in order; "" = returns 0
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TserialLineTest : public TserialTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TserialLineTest, SplitsPendingBytesIntoLines) {
  const LineCase& c = GetParam();
  connectPort();
  moduleSends(c.pending);

  int left = static_cast<int>(c.pending.size());
  for (size_t call = 0; call < c.lines.size(); ++call) {
    SCOPED_TRACE("call " + std::to_string(call + 1));
    const std::string& line = c.lines[call];
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    const int n = serial.getString(buf, c.size);
    ASSERT_EQ(static_cast<int>(line.size()), n);
    EXPECT_EQ(line, std::string(buf, static_cast<size_t>(n)));
    // Nothing appended, and what follows the line is still in the queue.
    EXPECT_EQ(std::string(sizeof buf - static_cast<size_t>(n), '#'),
              std::string(buf + n, sizeof buf - static_cast<size_t>(n)));
    left -= n;
    EXPECT_EQ(left, queued());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TserialLineTest,
    ::testing::Values(LineCase{"CarriageReturn", "AB\rCD", 32, {"AB\r", "CD", ""}},
                      LineCase{"LineFeed", "AB\nCD", 32, {"AB\n", "CD", ""}},
                      LineCase{
                          "Nul", std::string("AB\0CD", 5), 32, {std::string("AB\0", 3), "CD", ""}},
                      LineCase{"CrLfIsTwoLines", "AB\r\nCD\r", 32, {"AB\r", "\n", "CD\r", ""}},
                      LineCase{"SizeSplitsALine", "ABCDEFG\r", 4, {"ABCD", "EFG\r", ""}},
                      LineCase{"LineFillsSizeExactly", "ABC\rD", 4, {"ABC\r", "D", ""}},
                      LineCase{"EmptyLines", "\r\r", 32, {"\r", "\r", ""}},
                      LineCase{"ReplyLine", "B03:0BB8\r", 32, {"B03:0BB8\r", ""}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(TserialTest, SizeZeroOrLessReadsNothing) {
  connectPort();
  moduleSends("AB\r");
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(0, serial.getString(buf, 0));
  EXPECT_EQ(0, serial.getString(buf, -4));
  EXPECT_EQ(std::string(sizeof buf, '#'), std::string(buf, sizeof buf));
  EXPECT_EQ(3, queued());
  EXPECT_EQ(3, serial.getString(buf, sizeof buf));
}

TEST_F(TserialTest, PartOfALineIsReturnedAndTheNextCallGoesOn) {
  connectPort();
  char buf[16];
  EXPECT_EQ(0, serial.getString(buf, sizeof buf));  // nothing pending: returns at once
  moduleSends("B0");
  EXPECT_EQ(2, serial.getString(buf, sizeof buf));
  EXPECT_EQ("B0", std::string(buf, 2));
  moduleSends("3:0BB8\r");
  EXPECT_EQ(7, serial.getString(buf, sizeof buf));
  EXPECT_EQ("3:0BB8\r", std::string(buf, 7));
}

// ---------------------------------------------------------------- bytes

TEST_F(TserialTest, SendArrayWritesExactlyTheBytes) {
  // Output processing left on the device before would turn LF into CR LF.
  termios before = slaveSettings();
  before.c_oflag |= OPOST | ONLCR;
  setSlaveSettings(before);
  connectPort();

  const std::string bytes("B03\r\n\0\xff", 7);
  EXPECT_EQ(7, serial.sendArray(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_EQ(bytes, port.receiveUntil(bytes, 2000ms));

  EXPECT_EQ(1, serial.sendChar('Q'));
  EXPECT_EQ(1, serial.sendChar('\0'));
  EXPECT_EQ(std::string("Q\0", 2), port.receiveUntil(std::string("Q\0", 2), 2000ms));

  EXPECT_EQ(0, serial.sendArray("X", 0));
  EXPECT_EQ("", port.receive(20ms));
}

TEST_F(TserialTest, GetCharAndGetArray) {
  connectPort();
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ('\0', serial.getChar());
  EXPECT_EQ(0, serial.getArray(buf, sizeof buf));

  moduleSends("XHELLO\r");
  EXPECT_EQ('X', serial.getChar());
  EXPECT_EQ(0, serial.getArray(buf, 0));
  EXPECT_EQ(3, serial.getArray(buf, 3));
  EXPECT_EQ("HEL", std::string(buf, 3));
  EXPECT_EQ('#', buf[3]);
  EXPECT_EQ(3, queued());
  EXPECT_EQ(3, serial.getArray(buf, sizeof buf));
  EXPECT_EQ("LO\r", std::string(buf, 3));
  EXPECT_EQ(0, serial.getArray(buf, sizeof buf));

  moduleSends(std::string("\0", 1));
  EXPECT_EQ('\0', serial.getChar());  // a NUL reads like nothing
  EXPECT_EQ(0, queued());
}

// The module's end goes away: writes fail with -1, reads give nothing, and
// the terminal reports the hang-up, which a quiet line never does.
TEST_F(TserialTest, DeviceGoneWritesFailReadsGiveNothing) {
  EXPECT_FALSE(portHungUp(serial)) << "closed";
  connectPort();
  char quiet;
  EXPECT_EQ(0, serial.getArray(&quiet, 1));
  EXPECT_FALSE(portHungUp(serial)) << "quiet";
  port.closeMaster();
  EXPECT_TRUE(portHungUp(serial));
  EXPECT_EQ(-1, serial.sendArray("B03\r", 4));
  EXPECT_EQ(-1, serial.sendChar('X'));
  char buf[16];
  EXPECT_EQ(0, serial.getString(buf, sizeof buf));
  EXPECT_EQ(0, serial.getArray(buf, sizeof buf));
  EXPECT_EQ('\0', serial.getChar());
  EXPECT_NE(-1, serial.portFd);  // still open until the caller disconnects
  EXPECT_TRUE(portHungUp(serial)) << "for good";
  serial.disconnect();
  EXPECT_FALSE(portHungUp(serial));
}

}  // namespace
