// The version banner.

#include "HBXTQ.h"
#include "print/print.h"

namespace {

constexpr const char* kLibName = "darAZOV-HBX";
constexpr const char* kLibVersion = "v1.0.3";
constexpr const char* kLibBuild = "ThuFeb2813:56:18CST2019";

}  // namespace

extern "C" {

// Repeats the name, version and build constants above as one literal, so a new version must be
// entered in both places; getLibVersion prints both forms.
const char* LIB_VERSION_INFO = "darAZOV-HBX version: v1.0.3 (ThuFeb2813:56:18CST2019)";

void getLibVersion() {
  DOdaCommon::printText("Lib Version Info:%s %s (%s) \n", kLibName, kLibVersion, kLibBuild);
  DOdaCommon::printText("%s \n", LIB_VERSION_INFO);
}

}  // extern "C"
