// The name a host hands the library for the port an operator gave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "HBXTQ/kit/port_names.h"

namespace DOdaCommon {
namespace kit {
namespace {

TEST(PortNames, TheLibrarysRulesSaidPlainly) {
  // An empty refusal means the name is accepted. The table sits on the limit's edge:
  // "/dev/ttyUSB0" has exactly 12 characters and passes, "/dev/ttyUSB10" has 13. "./dev/ttyS0"
  // passes because an accepted name need only contain /dev/ttyS, not start with it.
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyS0", ""},
      {"/dev/ttyUSB0", ""},
      {"./dev/ttyS0", ""},
      {"/dev/ttyUSB10",
       "the library opens only names of at most 12 characters; \"/dev/ttyUSB10\" has 13"},
      {"/dev/serial/by-id/usb-x",  // length goes first
       "the library opens only names of at most 12 characters; \"/dev/serial/by-id/usb-x\" has 23"},
      {"/dev/ttyACM0",
       "the library opens only names that contain /dev/ttyS, /dev/ttyUSB, /dev/ttyXR, "
       "/dev/ttyMSM or /dev/ttyAP; \"/dev/ttyACM0\" contains none of them"},
  };
  for (const auto& [name, refusal] : cases) EXPECT_EQ(nameRefusal(name), refusal) << name;
}

// A link is resolved only when its own name is refused; a refusal names
// what the operator can change.
TEST(PortNames, OneRuleForLinks) {
  // A writable array, since mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/hbxtq-port-names-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  char* before = getcwd(nullptr, 0);
  // Relative names are looked up from here, which keeps "./dev/ttyS0" at 11 characters wherever
  // the temporary directory lies.
  ASSERT_EQ(chdir(tmpl), 0);
  ASSERT_EQ(mkdir("dev", 0755), 0);
  const std::string byId = dir + "/usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0";
  for (const std::string& link : {byId, std::string("dev/ttyS0"), std::string("dev/ttyS100")})
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0) << link;

  const PortChoice kept = choosePort("./dev/ttyS0");
  EXPECT_EQ(kept.name, "./dev/ttyS0") << "an accepted link is opened as such";
  EXPECT_EQ(kept.resolved, "");
  EXPECT_EQ(kept.refusal, "");
  EXPECT_EQ(kept.via(), "");

  // The link's own name is too long, so its target is judged instead: "/dev/null" has 9 characters
  // and fails on what it contains, not on length.
  const PortChoice stable = choosePort(byId);
  EXPECT_EQ(stable.resolved, "/dev/null");
  EXPECT_EQ(stable.via(), byId + " is /dev/null");
  EXPECT_EQ(stable.refusal,
            byId +
                " is /dev/null, and the library opens only names that contain /dev/ttyS, "
                "/dev/ttyUSB, /dev/ttyXR, /dev/ttyMSM or /dev/ttyAP; \"/dev/null\" contains "
                "none of them");

  // One character over the limit, but it contains /dev/ttyS: the refusal quotes the link's own
  // name and adds the target only as a note.
  const PortChoice tooLong = choosePort("./dev/ttyS100");
  EXPECT_EQ(tooLong.refusal,
            "the library opens only names of at most 12 characters; \"./dev/ttyS100\" has 13 "
            "(it leads to /dev/null)");
  EXPECT_FALSE(tooLong.missing);

  // Nothing was made under this name, and its absence is reported ahead of its length.
  const PortChoice gone = choosePort(dir + "/usb-Gone-if00-port0");
  EXPECT_TRUE(gone.missing);
  EXPECT_EQ(gone.refusal, "no such device: " + dir +
                              "/usb-Gone-if00-port0 does not exist (is the adapter plugged in?)");

  EXPECT_EQ(chdir(before), 0);
  std::free(before);
  // Absolute paths, as the working directory is restored by now; the links go first because rmdir
  // removes only empty directories.
  for (const std::string& link : {byId, dir + "/dev/ttyS0", dir + "/dev/ttyS100"})
    EXPECT_EQ(unlink(link.c_str()), 0) << link;
  EXPECT_EQ(rmdir((dir + "/dev").c_str()), 0);
  EXPECT_EQ(rmdir(tmpl), 0);
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
