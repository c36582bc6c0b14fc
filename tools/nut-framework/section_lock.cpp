#include "section_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "text/regular_file.h"

namespace hbxtq_nut {

SectionLock::~SectionLock() { close(); }

void SectionLock::close() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  locked_ = false;
}

SectionLock::Result SectionLock::tryLock(const std::string& path, std::string* error) {
  const std::string cannot = "cannot lock " + path + ": ";
  // A few rounds: the file may be replaced between the open and the lock.
  for (int round = 0; round < 4; ++round) {
    if (fd_ < 0) {
      bool notRegular = false;
      std::string why;
      fd_ = hbxtq_text::openRegularFile(path, O_RDWR | O_CREAT, 0600, &notRegular, &why);
      if (fd_ < 0) {
        *error = cannot + why;
        return Result::kFailed;
      }
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) return Result::kHeld;
      *error = cannot + std::strerror(errno);
      close();
      return Result::kFailed;
    }
    // Locked: but is it still the file at the path? A lock on a file
    // removed meanwhile keeps nobody else out.
    struct stat held, named;
    if (fstat(fd_, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      locked_ = true;
      return Result::kLocked;
    }
    close();
  }
  *error = cannot + "it keeps being replaced";
  return Result::kFailed;
}

namespace {

// The mark: a write lock on byte 0.
struct flock endingMark() {
  struct flock mark;
  std::memset(&mark, 0, sizeof mark);
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = 0;
  mark.l_len = 1;
  return mark;
}

}  // namespace

bool SectionLock::markEnding() const {
  if (!locked_) return false;
  struct flock mark = endingMark();
  return fcntl(fd_, F_SETLK, &mark) == 0;
}

pid_t SectionLock::endingHolder() const {
  struct flock mark = endingMark();
  if (fd_ < 0 || fcntl(fd_, F_GETLK, &mark) != 0 || mark.l_type == F_UNLCK) return 0;
  return mark.l_pid;
}

pid_t SectionLock::holder() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  // "12: FLOCK  ADVISORY  WRITE 4242 fe:00:10953728 0 EOF"; a waiter's line
  // has "->" after the number.
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word && words.size() < 6;) words.push_back(word);
    if (words.size() == 6 && words[1] == "FLOCK" && words[5] == file) {
      return static_cast<pid_t>(std::strtol(words[4].c_str(), nullptr, 10));
    }
  }
  return 0;
}

}  // namespace hbxtq_nut
