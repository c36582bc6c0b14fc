// The kit's value table against the library: its keys are the document's,
// and each value's query is the one whose reply the library decodes into it
// (this test's own copy).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "HBXTQ.h"
#include "HBXTQ/kit/values.h"

namespace DOdaCommon {
namespace kit {
namespace {

// The table is the library's: one row for every key of its document, in
// the document's order.
TEST(ValueTable, OneRowForEveryValueOfTheLibrarysDocument) {
  DOdaCommon::atHBXTQ device{"", nullptr};
  const std::string doc = device.getInformation();
  size_t at = 0;
  for (const ValueRow& row : kValues) {
    const std::string key = std::string("\"") + row.key + "\" : \"";
    const size_t found = doc.find(key);
    ASSERT_NE(found, std::string::npos) << row.key << " in " << doc;
    EXPECT_GE(found, at) << row.key << " out of the document's order";
    at = found;
  }
  size_t keys = 0;
  for (size_t p = doc.find("\" : \""); p != std::string::npos; p = doc.find("\" : \"", p + 1))
    ++keys;
  EXPECT_EQ(keys, kValueCount) << doc;
}

TEST(ValueTable, EachValueComesWithTheReplyToItsQuery) {
  const std::pair<Value, const char*> queries[] = {
      {Value::kHbx, "USTG\r"},           {Value::kDcIn, "USTG\r"},
      {Value::kBattery, "USTG\r"},       {Value::kInputLostDelay, "UVLG\r"},
      {Value::kCutOffDelay, "UCFG\r"},   {Value::kBatteryLife, "B11\r"},
      {Value::kBatteryVoltage, "B04\r"}, {Value::kMaxTemperature, "B03\r"},
      {Value::kTemperature, "B03\r"},    {Value::kCapacity, "B22\r"},
  };
  for (const auto& [value, command] : queries) {
    ASSERT_NE(valueRow(value).query, nullptr) << valueRow(value).key;
    EXPECT_STREQ(valueRow(value).query->command, command) << valueRow(value).key;
  }
  EXPECT_EQ(valueRow(Value::kFwVersion).query, nullptr) << "asked for until it is known";
}

TEST(ModuleValues, TheVersionWithoutItsLineEnd) {
  EXPECT_EQ(firmwareVersion("V1.02\r"), "V1.02");
  EXPECT_EQ(firmwareVersion("V1.02\r\n"), "V1.02");
  EXPECT_EQ(firmwareVersion("V 1.02 "), "V 1.02 ") << "the module's own characters stay";
  EXPECT_EQ(firmwareVersion(""), "");
  EXPECT_EQ(versionOfReply("ATF0:V1.02\r"), "V1.02");
  EXPECT_EQ(versionOfReply("garbled\r"), "garbled");
}

}  // namespace
}  // namespace kit
}  // namespace DOdaCommon
