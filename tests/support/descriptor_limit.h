// Too many open files, on purpose: the limit of open descriptors lowered so
// that exactly `free` more can be opened, until the object goes. The kernel
// hands out the lowest free number, so the limit is the number of the first
// descriptor that must not open. Fault tests use it to make a pipe or a
// pseudo-terminal fail where a full process table would.
#ifndef HBXTQ_TEST_DESCRIPTOR_LIMIT_H
#define HBXTQ_TEST_DESCRIPTOR_LIMIT_H

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>

#ifndef HBXTQ_TEST_VPTR_CHECK
#define HBXTQ_TEST_VPTR_CHECK 0
#endif

namespace hbxtq_test {

class DescriptorLimit {
 public:
  // UndefinedBehaviorSanitizer looks at the object of every virtual call
  // through a pipe of its own: with no descriptor left it reports each one.
  // Tests that run out of descriptors skip in such a build.
  static constexpr bool kSanitizerNeedsDescriptors = HBXTQ_TEST_VPTR_CHECK != 0;

  explicit DescriptorLimit(int free) {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    int fd = 0;
    for (int left = free;; ++fd) {
      if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      if (left-- == 0) break;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(fd);
    lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() {
    if (lowered_) (void)setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  // False when the limit could not be lowered (the test then proves nothing).
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

}  // namespace hbxtq_test

#endif  // HBXTQ_TEST_DESCRIPTOR_LIMIT_H
