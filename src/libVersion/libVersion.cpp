// The version banner. The name and the build tag are fixed texts; the version
// is the release's (HBXTQ/version.h, from the project's version).

#include "HBXTQ.h"
#include "print/print.h"

namespace {

constexpr const char* kLibName = "darAZOV-HBX";
constexpr const char* kLibVersion = "v" HBXTQ_VERSION_STRING;
constexpr const char* kLibBuild = "ThuFeb2813:56:18CST2019";

}  // namespace

extern "C" {

// "darAZOV-HBX version: v1.0.3 (ThuFeb2813:56:18CST2019)" at 1.0.3.
const char* LIB_VERSION_INFO =
    "darAZOV-HBX version: v" HBXTQ_VERSION_STRING " (ThuFeb2813:56:18CST2019)";

void getLibVersion() {
  DOdaCommon::printText("Lib Version Info:%s %s (%s) \n", kLibName, kLibVersion, kLibBuild);
  DOdaCommon::printText("%s \n", LIB_VERSION_INFO);
}

}  // extern "C"
