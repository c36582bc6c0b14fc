// The limits a host reads in HBXTQ/limits.h are the ones the library keeps:
// every name and value on each side of a limit, made from the constants
// themselves, gets the library's verdict the constants promise.
#include <gtest/gtest.h>

#include <string>

#include "HBXTQ.h"

using DOdaCommon::atHBXTQ;

namespace {

// `prefix` inside a relative name that does not exist, `length` long.
std::string nameWith(const std::string& prefix, size_t length) {
  std::string name = "z" + prefix;
  name.resize(length, 'z');
  return name;
}

TEST(Limits, TheDeviceOpensExactlyTheNamesTheRulesAccept) {
  constexpr int kOpenFailed = -4, kTooLong = -3, kNoPrefix = -2;
  const size_t max = DOdaCommon::kPortNameMaxLength;
  for (const std::string prefix : DOdaCommon::kPortNamePrefixes) {
    SCOPED_TRACE(prefix);
    ASSERT_LE(prefix.size() + 1, max) << "room for the test's own characters";
    const std::string fits = nameWith(prefix, max);
    const std::string tooLong = nameWith(prefix, max + 1);
    const std::string almost = prefix.substr(0, prefix.size() - 1);  // "/dev/tty" for "/dev/ttyS"
    const std::pair<std::string, int> cases[] = {
        {fits, kOpenFailed},  // accepted: the port itself is missing
        {tooLong, kTooLong},
        {almost, kNoPrefix},
    };
    for (const auto& [name, rc] : cases) {
      atHBXTQ dev{"", nullptr};
      testing::internal::CaptureStdout();  // a failing open prints
      const int got = dev.connect(name);
      (void)testing::internal::GetCapturedStdout();
      EXPECT_EQ(got, rc) << name;
      EXPECT_EQ(DOdaCommon::portNameTooLong(name), rc == kTooLong) << name;
      EXPECT_EQ(DOdaCommon::portNameHasPrefix(name), rc != kNoPrefix) << name;
    }
  }
}

TEST(Limits, TheSettersRefuseExactlyWhatTheRangesLeaveOut) {
  struct Case {
    DOdaCommon::SettingRange range;
    std::string (atHBXTQ::*set)(int);
  };
  const Case cases[] = {
      {DOdaCommon::kInputLostDelayRange, &atHBXTQ::setDCinLostDelayTime},
      {DOdaCommon::kCutOffDelayRange, &atHBXTQ::setDCoutCutOffDelayTime},
  };
  atHBXTQ dev{"", nullptr};  // no port: a value in range finds no module
  for (const Case& c : cases) {
    for (const int value :
         {c.range.lowest - 1, c.range.lowest, c.range.highest, c.range.highest + 1}) {
      SCOPED_TRACE(value);
      EXPECT_EQ(c.range.contains(value), (value >= c.range.lowest && value <= c.range.highest));
      EXPECT_EQ((dev.*c.set)(value),
                c.range.contains(value) ? "DEVICE NO RESPONSE" : "VALUE OUT OF RANGE");
    }
  }
}

}  // namespace
