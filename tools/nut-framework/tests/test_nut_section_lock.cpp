// The section's lock: one holder at a time, the holder named, let go when
// the holder ends however it ends, and nothing but a regular file locked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "section_lock.h"
#include "temp_dir.h"

namespace hbxtq_nut {
namespace {

// The holder is a separate process, so it can be ended by SIGKILL: no destructor runs in it, and
// the lock has to go with the process itself.
TEST(NutSectionLock, OneHolderNamedAndLetGoWhenItEnds) {
  TempDir tmp("hbxtq-lock");
  ASSERT_TRUE(tmp.made());
  const std::string path = tmp.path() + "/hbxtq-dcups.lock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    SectionLock lock;
    std::string error;
    if (lock.tryLock(path, &error) != SectionLock::Result::kLocked) _exit(2);
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  char byte;
  // Blocks until the child has written its byte, which it does only after kLocked. Without this
  // wait the parent could take the lock first.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  SectionLock lock;
  std::string error;
  EXPECT_EQ(lock.tryLock(path, &error), SectionLock::Result::kHeld);
  EXPECT_FALSE(lock.locked());
  EXPECT_EQ(lock.holder(), holder);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "whoever can open it can hold it";

  ASSERT_EQ(kill(holder, SIGKILL), 0);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  // The same object that got kHeld tries again. waitpid has returned by now, so the holder is
  // surely gone and the result does not hang on timing.
  EXPECT_EQ(lock.tryLock(path, &error), SectionLock::Result::kLocked) << error;
  EXPECT_TRUE(lock.locked());
  (void)close(ready[0]);
  (void)close(ready[1]);
}

// The mark of a driver on its way out: made by the holder only, seen by a
// start that finds the lock held, and gone with its maker.
TEST(NutSectionLock, EndingMarkSeenByOthersAndGoneWithItsMaker) {
  TempDir tmp("hbxtq-lock");
  ASSERT_TRUE(tmp.made());
  const std::string path = tmp.path() + "/hbxtq-dcups.lock";
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  // The second pipe holds the child between locking and marking, so the parent can look at the
  // lock in both states: held without a mark, then held with one.
  ASSERT_EQ(pipe(go), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    SectionLock unheld;
    if (unheld.markEnding()) _exit(3);  // no lock, no mark
    SectionLock lock;
    std::string error;
    if (lock.tryLock(path, &error) != SectionLock::Result::kLocked) _exit(2);
    (void)!write(ready[1], "r", 1);
    char byte;
    if (read(go[0], &byte, 1) != 1 || !lock.markEnding()) _exit(4);
    (void)!write(ready[1], "m", 1);
    for (;;) pause();
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  SectionLock lock;
  std::string error;
  ASSERT_EQ(lock.tryLock(path, &error), SectionLock::Result::kHeld);
  // 0 stands for no ending holder. It must differ from kHeld alone, which a driver that goes on
  // running gives too.
  EXPECT_EQ(lock.endingHolder(), 0) << "a running holder";
  ASSERT_EQ(write(go[1], "x", 1), 1);
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(lock.endingHolder(), holder);
  EXPECT_EQ(lock.holder(), holder) << "the flock is the holder's still";

  ASSERT_EQ(kill(holder, SIGKILL), 0);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  // Asked before the lock is taken again: the mark must vanish through the holder's death, not
  // because a new holder cleared it.
  EXPECT_EQ(lock.endingHolder(), 0);
  EXPECT_EQ(lock.tryLock(path, &error), SectionLock::Result::kLocked) << error;
  EXPECT_EQ(lock.endingHolder(), 0) << "its own mark is none";
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) (void)close(fd);
}

TEST(NutSectionLock, LocksNothingButARegularFile) {
  TempDir tmp("hbxtq-lock");
  ASSERT_TRUE(tmp.made());
  const std::string d = tmp.path();
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/folder").c_str(), 0700), 0);
  // The link dangles on purpose. An open that followed it and created the file would make
  // "elsewhere", which the lstat at the end looks for.
  ASSERT_EQ(symlink("elsewhere", (d + "/link").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"folder", "it is a directory, not a regular file"},
      {"link", "it is a symbolic link, not a regular file"},
      {"missing/x.lock", "No such file or directory"},
  };
  // Each case must end in kFailed, not kHeld: nobody holds these paths, so there is no holder to
  // wait for or name. The last one fails because its folder does not exist, and the system's own
  // words are passed on.
  for (const auto& [name, why] : cases) {
    SectionLock lock;
    std::string error;
    EXPECT_EQ(lock.tryLock(d + "/" + name, &error), SectionLock::Result::kFailed) << name;
    EXPECT_EQ(error, "cannot lock " + d + "/" + name + ": " + why);
  }
  struct stat st;
  EXPECT_NE(lstat((d + "/elsewhere").c_str(), &st), 0) << "nothing made through the link";
}

}  // namespace
}  // namespace hbxtq_nut
