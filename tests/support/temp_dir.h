// A folder of the test's own, removed with all in it however the test ends.
#ifndef HBXTQ_TESTS_TEMP_DIR_H
#define HBXTQ_TESTS_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempDir {
 public:
  explicit TempDir(const char* stem) : path_(std::string("/tmp/") + stem + "-XXXXXX") {
    made_ = mkdtemp(path_.data()) != nullptr;
  }
  ~TempDir() {
    std::error_code ignored;
    if (made_) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool made() const { return made_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

#endif  // HBXTQ_TESTS_TEMP_DIR_H
