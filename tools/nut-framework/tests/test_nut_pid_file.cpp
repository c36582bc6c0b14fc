// The PID file: whole or not there, and read without waiting, bounded, as
// nothing but a regular file holding a number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pid_file.h"
#include "temp_dir.h"

namespace hbxtq_nut {
namespace {

TEST(NutPidFile, ReadsANumberFromARegularFileOnly) {
  TempDir tmp("hbxtq-pid");
  ASSERT_TRUE(tmp.made());
  const std::string d = tmp.path();
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/folder").c_str(), 0700), 0);
  const std::pair<std::string, std::string> files[] = {
      {"plain", "4242\n"},
      {"bare", "4242"},
      {"empty", ""},
      {"one", "1\n"},
      {"words", "4242 and more\n"},
      {"huge", std::string(40, '7')},
  };
  for (const auto& [name, text] : files) std::ofstream(d + "/" + name) << text;
  struct Case {
    std::string name;
    pid_t pid;
    std::string why;
  };
  const Case cases[] = {
      {"plain", 4242, ""},
      {"bare", 4242, ""},
      {"missing", 0, ""},
      {"empty", 0, "it holds no process id"},
      {"one", 0, "it holds no process id"},
      {"words", 0, "it holds no process id"},
      {"huge", 0, "larger than 32 bytes"},
      {"fifo", 0, "it is a FIFO, not a regular file"},
      {"folder", 0, "it is a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    std::string why = "left";
    EXPECT_EQ(readPidFile(d + "/" + c.name, &why), c.pid) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

// A write that fails (a full disk; here a file size limit) leaves nothing:
// an empty PID file reads to upsdrvctl stop as no driver at all.
TEST(NutPidFile, AFailedWriteLeavesNoFile) {
  TempDir tmp("hbxtq-pid");
  ASSERT_TRUE(tmp.made());
  const std::string path = tmp.path() + "/hbxtq-dcups.pid";
  const pid_t child = fork();
  if (child == 0) {
    (void)signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(2);
    std::string error;
    const bool written = writePidFile(path, &error);
    _exit(!written && error == "cannot write " + path + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "nothing left behind";

  std::string error;
  ASSERT_TRUE(writePidFile(path, &error)) << error;
  std::string why;
  EXPECT_EQ(readPidFile(path, &why), getpid());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace hbxtq_nut
