// Whether the port hung up, from the library's word and the port's name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "HBXTQ/kit/port_watch.h"

namespace DOdaCommon {
namespace kit {
namespace {

// The adapter pulled out takes its node and its link with it; plugged back,
// the link may lead to another node. The library's own word (the device no
// longer connected) is a hang-up too; the name, when it says more, names it.
TEST(PortWatch, SeesTheNodeGoAndAnotherComeInItsPlace) {
  char tmpl[] = "/tmp/hbxtq-port-watch-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string link = dir + "/ttyS0";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  const PortWatch watch(link);
  EXPECT_EQ(watch.hangUp(), "");
  ASSERT_EQ(unlink(link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(), "port hung up: " + link + " is gone");
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(), "port hung up: " + link + " is now another device");
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(), "") << "the same device again";
  EXPECT_EQ(watch.hangUp(false), "port hung up: " + link) << "the library closed it";
  ASSERT_EQ(unlink(link.c_str()), 0);
  EXPECT_EQ(watch.hangUp(false), "port hung up: " + link + " is gone");
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  // A name that was never there is watched for nothing but the library's word.
  EXPECT_EQ(PortWatch(dir + "/ttyS9").hangUp(), "");
  EXPECT_EQ(PortWatch(dir + "/ttyS9").hangUp(false), "port hung up: " + dir + "/ttyS9");
  EXPECT_EQ(unlink(link.c_str()), 0);
  EXPECT_EQ(rmdir(tmpl), 0);
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
