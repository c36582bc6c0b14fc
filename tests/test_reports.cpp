// The module's state as the host sees it: the information document,
// hbxtqInfo and the decimal conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "event_recorder.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::hbxtqInfo;
using hbxtq_test::EventRecorder;
using namespace std::chrono_literals;

namespace {

const char* const kKeys[] = {"fwversion",      "hbx",         "dcin",        "battery",
                             "inputlostdelay", "cutoffdelay", "batterylife", "batteryvoltage",
                             "maxtemperature", "temperature", "capacity"};

// The record's members in the document's order.
std::vector<std::string> members(const hbxtqInfo& i) {
  return {i.fwversion,      i.hbx,         i.dcin,        i.battery,
          i.inputlostdelay, i.cutoffdelay, i.batterylife, i.batteryvoltage,
          i.maxtemperature, i.temperature, i.capacity};
}

hbxtqInfo staleInfo() {
  hbxtqInfo i;
  for (std::string* m :
       {&i.fwversion, &i.hbx, &i.dcin, &i.battery, &i.inputlostdelay, &i.cutoffdelay,
        &i.batterylife, &i.batteryvoltage, &i.maxtemperature, &i.temperature, &i.capacity}) {
    *m = "stale content from before";
  }
  return i;
}

// A real JSON parser accepts the document: an object of eleven strings under
// the keys, in order.
void expectValidDocument(const std::string& doc) {
  nlohmann::ordered_json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::ordered_json::parse(doc)) << doc;
  ASSERT_TRUE(parsed.is_object());
  ASSERT_EQ(11u, parsed.size());
  size_t i = 0;
  for (auto it = parsed.begin(); it != parsed.end(); ++it, ++i) {
    EXPECT_EQ(kKeys[i], it.key());
    EXPECT_TRUE(it.value().is_string()) << it.key();
  }
}

void decodeAll(atHBXTQ& dev, const std::vector<const char*>& lines) {
  testing::internal::CaptureStdout();
  for (const char* line : lines) dev.paserData(line);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(InformationDocument, UntouchedRecord) {
  atHBXTQ dev("", nullptr);
  const std::string expected =
      "{\"fwversion\" : \"\", \"hbx\" : \"0\", \"dcin\" : \"0\", \"battery\" : \"0\", "
      "\"inputlostdelay\" : \"0\", \"cutoffdelay\" : \"0\", \"batterylife\" : \"0\", "
      "\"batteryvoltage\" : \"0\", \"maxtemperature\" : \"\", \"temperature\" : \"\", "
      "\"capacity\" : \"0\"}";
  ASSERT_EQ(213u, expected.size());
  EXPECT_EQ(expected, dev.getInformation());
  expectValidDocument(dev.getInformation());

  // The record form, after the second look at the clear module flag.
  hbxtqInfo info = staleInfo();
  dev.getHBXTQInfo(&info);
  EXPECT_EQ((std::vector<std::string>{"", "0", "0", "0", "0", "0", "0", "0", "", "", "0"}),
            members(info));
}

// Every value set through the decoder, each different, both forms.
TEST(InformationDocument, FullRecord) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  decodeAll(dev, {"ATF0:HBX-TQ1.03\r", "USTG:110\r", "UVLG:012C\r", "UCFG:000A\r", "B11:0064\r",
                  "B04:3039\r", "B03:0E93\r", "B03:0BB8\r", "B22:0050\r"});
  const std::string expected =
      "{\"fwversion\" : \"HBX-TQ1.03\", \"hbx\" : \"1\", \"dcin\" : \"1\", \"battery\" : \"0\", "
      "\"inputlostdelay\" : \"300\", \"cutoffdelay\" : \"10\", \"batterylife\" : \"100\", "
      "\"batteryvoltage\" : \"12345\", \"maxtemperature\" : \"99.95\", \"temperature\" : "
      "\"26.85\", \"capacity\" : \"80\"}";
  EXPECT_EQ(expected, dev.getInformation());
  EXPECT_EQ(205u + 38u, expected.size());
  expectValidDocument(expected);

  hbxtqInfo info = staleInfo();
  dev.getHBXTQInfo(&info);
  EXPECT_EQ((std::vector<std::string>{"HBX-TQ1.03", "1", "1", "0", "300", "10", "100", "12345",
                                      "99.95", "26.85", "80"}),
            members(info));
}

struct NumberField {
  std::atomic<uint16_t> atHBXTQ::*field;
  const char* key;
  std::string hbxtqInfo::*member;
};

const NumberField kNumbers[] = {
    {&atHBXTQ::inputLostDelay, "inputlostdelay", &hbxtqInfo::inputlostdelay},
    {&atHBXTQ::cutOffDelay, "cutoffdelay", &hbxtqInfo::cutoffdelay},
    {&atHBXTQ::batteryLife, "batterylife", &hbxtqInfo::batterylife},
    {&atHBXTQ::batteryVoltage, "batteryvoltage", &hbxtqInfo::batteryvoltage},
    {&atHBXTQ::capacity, "capacity", &hbxtqInfo::capacity},
};

TEST(InformationDocument, NumbersAreUnsignedDecimal) {
  atHBXTQ dev("", nullptr);
  dev.ustgFlags[0] = true;  // no second look needed
  for (const NumberField& n : kNumbers) {
    for (const uint16_t value : {0, 7, 65535}) {
      SCOPED_TRACE(std::string(n.key) + "=" + std::to_string(value));
      dev.*n.field = value;
      const std::string text = std::to_string(value);
      EXPECT_NE(std::string::npos,
                dev.getInformation().find("\"" + std::string(n.key) + "\" : \"" + text + "\""));
      hbxtqInfo info;
      dev.getHBXTQInfo(&info);
      EXPECT_EQ(text, info.*n.member);
    }
    dev.*n.field = 0;
  }
}

// A negative reading shows its 16-bit two's complement.
TEST(InformationDocument, MinusOneFromTheModuleShowsAs65535) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  decodeAll(dev, {"USTG:100\r", "UVLG:-1\r", "UCFG:-1\r", "B11:-1\r", "B04:-1\r", "B22:-1\r"});
  EXPECT_EQ(
      "{\"fwversion\" : \"\", \"hbx\" : \"1\", \"dcin\" : \"0\", \"battery\" : \"0\", "
      "\"inputlostdelay\" : \"65535\", \"cutoffdelay\" : \"65535\", \"batterylife\" : \"65535\", "
      "\"batteryvoltage\" : \"65535\", \"maxtemperature\" : \"\", \"temperature\" : \"\", "
      "\"capacity\" : \"65535\"}",
      dev.getInformation());
  hbxtqInfo info;
  dev.getHBXTQInfo(&info);
  for (const NumberField& n : kNumbers) EXPECT_EQ("65535", info.*n.member) << n.key;
}

TEST(ToString, BothWidths) {
  EXPECT_EQ("0", atHBXTQ::toString(static_cast<unsigned short>(0)));
  EXPECT_EQ("7", atHBXTQ::toString(static_cast<unsigned short>(7)));
  EXPECT_EQ("65535", atHBXTQ::toString(static_cast<unsigned short>(65535)));
  EXPECT_EQ("-32768", atHBXTQ::toString(static_cast<short>(-32768)));
  EXPECT_EQ("-1", atHBXTQ::toString(static_cast<short>(-1)));
  EXPECT_EQ("0", atHBXTQ::toString(static_cast<short>(0)));
  EXPECT_EQ("32767", atHBXTQ::toString(static_cast<short>(32767)));
}

// Set at the first look: no wait, so a change made well inside the 200 ms
// pause is not seen.
TEST(HbxtqInfo, ModuleFlagSetReturnsWithoutWaiting) {
  atHBXTQ dev("", nullptr);
  dev.ustgFlags[0] = true;
  dev.capacity = 80;
  std::thread later([&dev] {
    std::this_thread::sleep_for(150ms);
    dev.capacity = 99;
  });
  hbxtqInfo info;
  dev.getHBXTQInfo(&info);
  later.join();
  EXPECT_EQ("1", info.hbx);
  EXPECT_EQ("80", info.capacity);
}

// Clear at the first look and set by another thread during the pause: the
// second look sees it, and the values after it are read after the pause.
TEST(HbxtqInfo, SecondLookSeesFlagSetMeanwhile) {
  atHBXTQ dev("", nullptr);
  dev.capacity = 80;
  std::thread later([&dev] {
    std::this_thread::sleep_for(50ms);
    dev.capacity = 42;
    dev.ustgFlags[0] = true;
  });
  hbxtqInfo info;
  dev.getHBXTQInfo(&info);
  later.join();
  EXPECT_EQ("1", info.hbx);
  EXPECT_EQ("42", info.capacity);
}

TEST(HbxtqInfo, NullRecordIsIgnored) {
  atHBXTQ dev("", nullptr);
  dev.getHBXTQInfo(nullptr);
  EXPECT_EQ(0u, dev.capacity.load());
}

// A version text holding the line's CR, a quote, a backslash and bytes
// outside printable ASCII: the document escapes them and stays valid JSON,
// the record and getVersion keep the raw text.
TEST(InformationDocument, VersionTextIsEscaped) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  decodeAll(dev, {"ATF0:a\"\\\x01\xC3\r"});
  const std::string raw = "a\"\\\x01\xC3\r";
  ASSERT_STREQ(raw.c_str(), dev.fwVersion);

  const std::string doc = dev.getInformation();
  EXPECT_EQ(0u, doc.find("{\"fwversion\" : \"a\\\"\\\\\\u0001\\u00c3\\r\", \"hbx\" : \"0\", "))
      << doc;
  expectValidDocument(doc);
  // \u00c3 is the code point U+00C3, which the parser hands back in UTF-8.
  EXPECT_EQ("a\"\\\x01\xC3\x83\r", nlohmann::json::parse(doc).at("fwversion").get<std::string>());

  dev.ustgFlags[0] = true;
  hbxtqInfo info;
  dev.getHBXTQInfo(&info);
  EXPECT_EQ(raw, info.fwversion);
  EXPECT_EQ(raw, dev.getVersion());
}

}  // namespace
