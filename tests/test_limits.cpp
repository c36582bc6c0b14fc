// The limits a host reads in HBXTQ/limits.h and the messages of
// HBXTQ/messages.h are the ones the library keeps: every name and value on
// each side of a limit, made from the constants themselves, gets the
// library's verdict the constants promise, and every code after "EMSD" the
// event or the line the emergency table promises.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "HBXTQ.h"
#include "emergency_texts.h"
#include "event_recorder.h"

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
      EXPECT_EQ((dev.*c.set)(value), c.range.contains(value) ? DOdaCommon::kSettingNoResponse
                                                             : DOdaCommon::kSettingOutOfRange);
    }
  }
  // The answers are the library's texts, letter for letter.
  EXPECT_STREQ(DOdaCommon::kSettingAccepted, "OK");
  EXPECT_STREQ(DOdaCommon::kSettingOutOfRange, "VALUE OUT OF RANGE");
  EXPECT_STREQ(DOdaCommon::kSettingNoResponse, "DEVICE NO RESPONSE");
}

// Every character after "EMSD": the table's row gives the event's text
// exactly, and where it has none the library prints the unknown-code line.
// The texts are checked against the tests' own copy, the rows' alarm and
// effect against what each emergency means.
TEST(Messages, TheEmergencyTableIsTheDecoders) {
  using DOdaCommon::PowerEffect;
  hbxtq_test::EventRecorder recorder;
  atHBXTQ dev{"", &recorder};
  int rows = 0;
  for (int c = 1; c < 256; ++c) {
    const char code = static_cast<char>(c);
    SCOPED_TRACE(c);
    const std::string line = std::string("EMSD") + code + "\r";
    const size_t before = recorder.events().size();
    testing::internal::CaptureStdout();
    dev.paserData(line.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    const DOdaCommon::EmergencyRow* row = DOdaCommon::emergencyByCode(code);
    EXPECT_EQ(row != nullptr, hbxtq_test::isEmergencyCode(code));
    if (row == nullptr) {
      EXPECT_EQ(printed, DOdaCommon::kUnknownEmergencyPrinted + line + "\n");
      EXPECT_EQ(recorder.events().size(), before);
      continue;
    }
    ++rows;
    EXPECT_EQ(printed, "");
    ASSERT_EQ(recorder.events().size(), before + 1);
    EXPECT_EQ(recorder.events().back().type, DOdaCommon::CB_EMERGENCY);
    EXPECT_EQ(recorder.events().back().text, row->text);
    EXPECT_STREQ(row->text, hbxtq_test::kEmergencyTexts[c - '0']);
    EXPECT_EQ(row->code, code);
    EXPECT_EQ(DOdaCommon::emergencyByText(row->text), row);
  }
  EXPECT_EQ(rows, static_cast<int>(DOdaCommon::kEmergencyCount));
  EXPECT_EQ(DOdaCommon::emergencyByText("DC-IN is Lost"), nullptr);
  EXPECT_EQ(DOdaCommon::emergencyByText(""), nullptr);

  // The power's story is not an alarm; the module's faults are.
  const std::pair<bool, PowerEffect> meaning[] = {
      {false, PowerEffect::kInputLost},  // EMSD0
      {true, PowerEffect::kNone},        // EMSD1 over temperature
      {true, PowerEffect::kNone},        // EMSD2 gauge lost
      {true, PowerEffect::kNone},        // EMSD3 EEPROM
      {true, PowerEffect::kNone},        // EMSD4 over voltage
      {false, PowerEffect::kCutOff},     // EMSD5
      {false, PowerEffect::kInputBack},  // EMSD6
  };
  ASSERT_EQ(std::size(meaning), DOdaCommon::kEmergencyCount);
  for (const DOdaCommon::EmergencyRow& row : DOdaCommon::kEmergencies) {
    EXPECT_EQ(row.alarm, meaning[row.index()].first) << row.text;
    EXPECT_EQ(row.effect, meaning[row.index()].second) << row.text;
  }
}

// A line no tag matches is printed after the library's own words.
TEST(Messages, AnUnknownReplyIsPrintedAfterItsWords) {
  hbxtq_test::EventRecorder recorder;
  atHBXTQ dev{"", &recorder};
  for (const std::string line : {"XB9:1\r", "\n", "b03:0BB8\r"}) {
    testing::internal::CaptureStdout();
    dev.paserData(line.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              DOdaCommon::kUnknownReplyPrinted + line + "\n");
  }
  EXPECT_STREQ(DOdaCommon::kUnknownReplyPrinted, "unknown reply ");
  EXPECT_STREQ(DOdaCommon::kUnknownEmergencyPrinted, "unknow Emerency code: ");
}

}  // namespace
