// The state folder as the driver finds it at start: one that every user may
// write in is said, with what to do about it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "daemon.h"

namespace hbxtq_nut {
namespace {

TEST(NutDaemon, AStateFolderOpenToAllIsSaid) {
  const std::string fix =
      "lets every user write in it: anyone on this machine can hold the section's lock, so that "
      "the driver will not start, or put a FIFO or a link where its files go; chmod o-w /run/nut "
      "(a folder of root's, group nut, mode 0770, as Debian makes /run/nut)";
  const struct {
    mode_t mode;
    const char* said;  // null: nothing
  } cases[] = {
      {S_IFDIR | 0770, nullptr},  // Debian's
      {S_IFDIR | 0755, nullptr},
      {S_IFDIR | 0775, nullptr},  // the group's to write in: the driver's group
      {S_IFDIR | 0777, "the state path /run/nut (owner root, group root, mode 0777) "},
      {S_IFDIR | 01777,
       "the state path /run/nut (owner root, group root, mode 1777) "},  // sticky: new names still
      {S_IFDIR | 0703, "the state path /run/nut (owner root, group root, mode 0703) "},
  };
  for (const auto& c : cases) {
    struct stat st {};
    st.st_mode = c.mode;
    st.st_uid = 0;
    st.st_gid = 0;
    EXPECT_EQ(openToAll("/run/nut", st), c.said == nullptr ? "" : c.said + fix)
        << std::oct << c.mode;
  }
}

}  // namespace
}  // namespace hbxtq_nut
