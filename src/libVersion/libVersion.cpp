// The version banner.
#include <cstdio>

#include "HBXTQ.h"

namespace {

constexpr const char* kLibName = "darAZOV-HBX";
constexpr const char* kLibVersion = "v1.0.3";
constexpr const char* kLibBuild = "ThuFeb2813:56:18CST2019";

}  // namespace

extern "C" {

const char* LIB_VERSION_INFO = "darAZOV-HBX version: v1.0.3 (ThuFeb2813:56:18CST2019)";

void getLibVersion() {
  std::printf("Lib Version Info:%s %s (%s) \n", kLibName, kLibVersion, kLibBuild);
  std::printf("%s \n", LIB_VERSION_INFO);
}

}  // extern "C"
