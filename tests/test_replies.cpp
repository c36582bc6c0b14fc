// The reply decoder: one module line in, fields of the record and host events
// out, plus the diagnostic lines it prints.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "HBXTQ.h"
#include "event_recorder.h"
#include "pty_port.h"

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using DOdaCommon::CB_INFORMATION;
using hbxtq_test::Event;
using hbxtq_test::EventRecorder;
using hbxtq_test::PtyPort;
using namespace std::chrono_literals;

namespace {

// Decodes `line` and returns what the decoder printed.
std::string decode(atHBXTQ& dev, const std::string& line) {
  testing::internal::CaptureStdout();
  dev.paserData(line.c_str());
  return testing::internal::GetCapturedStdout();
}

// The document of a record nobody has written to.
const std::string kUntouched =
    "{\"fwversion\" : \"\", \"hbx\" : \"0\", \"dcin\" : \"0\", \"battery\" : \"0\", "
    "\"inputlostdelay\" : \"0\", \"cutoffdelay\" : \"0\", \"batterylife\" : \"0\", "
    "\"batteryvoltage\" : \"0\", \"maxtemperature\" : \"\", \"temperature\" : \"\", "
    "\"capacity\" : \"0\"}";

// One field of the record, rendered as text so that one table covers texts,
// signed and unsigned registers and flags.
using Reader = std::string (*)(const atHBXTQ&);

template <class T>
std::string num(const T& v) {
  return std::to_string(v.load());
}

struct FieldCase {
  const char* line;
  Reader field;
  const char* expected;
  const char* printed = "";
};

std::string b28(const atHBXTQ& d) {
  std::string out;
  for (const auto& v : d.regB28) out += (out.empty() ? "" : ",") + num(v);
  return out;
}

#define FIELD(expr) [](const atHBXTQ& d) -> std::string { return expr; }

// Rows run in order on one device: later rows of a tag show that each line
// replaces the whole field (a shorter text, a B28 with fewer groups).
const FieldCase kFieldCases[] = {
    // Texts, cut to their field; a line end within the count is kept.
    {"ATSN:ABCDEFGHIJKLMNOPQRSTUVWXYZ", FIELD(d.serialNumber), "ABCDEFGHIJKLMNOPQRSTUVW"},
    {"ATSN:SN1\r", FIELD(d.serialNumber), "SN1\r"},
    {"ATF0:V1.0.3-rc12\r", FIELD(d.fwVersion), "V1.0.3-rc1"},
    {"ATF0:V1.0\r", FIELD(d.fwVersion), "V1.0\r"},
    {"ATF0:V2\n", FIELD(d.fwVersion), "V2\n"},
    {"ATF0:", FIELD(d.fwVersion), ""},
    {"B27:ABCDEFGHIJKLMNOPQRST", FIELD(d.b27Text), "ABCDEFGHIJK"},
    {"B27:ab\r", FIELD(d.b27Text), "ab\r"},
    // Hex groups: only four characters take part, the C library's rules.
    {"B00:0BB8\r", FIELD(num(d.regB00)), "3000"},
    {"B00:0BB8FF\r", FIELD(num(d.regB00)), "3000"},
    {"B00:12\r", FIELD(num(d.regB00)), "18"},
    {"B00:", FIELD(num(d.regB00)), "0"},
    {"B00:0x1F\r", FIELD(num(d.regB00)), "31"},
    {"B00: 1A\r", FIELD(num(d.regB00)), "26"},
    {"B00:ffff\r", FIELD(num(d.regB00)), "65535"},
    {"B00:-1\r", FIELD(num(d.regB00)), "65535"},
    {"B00:ZZZZ\r", FIELD(num(d.regB00)), "0"},
    {"B01:FFFF\r", FIELD(num(d.regB01)), "-1"},
    {"B01:7FFF\r", FIELD(num(d.regB01)), "32767"},
    {"B01:8000\r", FIELD(num(d.regB01)), "-32768"},
    {"B01:-1\r", FIELD(num(d.regB01)), "-1"},
    {"B01:G123\r", FIELD(num(d.regB01)), "0"},
    {"B10:FFFF\r", FIELD(num(d.regB10)), "-1"},
    {"B10:0010\r", FIELD(num(d.regB10)), "16"},
    // Every plain register to its own field (distinct values catch a mix-up).
    {"B02:0002\r", FIELD(num(d.regB02)), "2"},
    {"B04:3039\r", FIELD(num(d.batteryVoltage)), "12345"},
    {"B08:0008\r", FIELD(num(d.regB08)), "8"},
    {"B09:0009\r", FIELD(num(d.regB09)), "9"},
    {"B11:0011\r", FIELD(num(d.batteryLife)), "17"},
    {"B12:0012\r", FIELD(num(d.regB12)), "18"},
    {"B21:0021\r", FIELD(num(d.regB21)), "33"},
    {"B23:0023\r", FIELD(num(d.regB23)), "35"},
    {"B24:0024\r", FIELD(num(d.regB24)), "36"},
    {"B25:0025\r", FIELD(num(d.regB25)), "37"},
    {"B29:0029\r", FIELD(num(d.regB29)), "41"},
    {"B30:0030\r", FIELD(num(d.regB30)), "48"},
    {"B31:0031\r", FIELD(num(d.regB31)), "49"},
    {"B40:0040\r", FIELD(num(d.regB40)), "64"},
    {"UVLG:012C\r", FIELD(num(d.inputLostDelay)), "300"},
    {"UCFG:000A\r", FIELD(num(d.cutOffDelay)), "10"},
    {"URTG:12345678\r", FIELD(num(d.urtgValue)), "305419896"},
    {"URTG:FFFFFFFF\r", FIELD(num(d.urtgValue)), "4294967295"},
    {"URTG:123456789\r", FIELD(num(d.urtgValue)), "305419896"},
    {"URTG:1F\r", FIELD(num(d.urtgValue)), "31"},
    // Five groups; missing ones give 0, a cut one the digits present.
    {"B28:00010002000300040005\r", b28, "1,2,3,4,5"},
    {"B28:00010002\r", b28, "1,2,0,0,0"},
    {"B28:00010002000300040\r", b28, "1,2,3,4,0"},
    {"B28:0001000200030004005", b28, "1,2,3,4,5"},
    // The manufacture date, printed as it is stored.
    {"B26:4A6F\r", FIELD(d.b26DateText), "2017/03/15", "_B26 = 2017/03/15\n"},
    {"B26:0000\r", FIELD(d.b26DateText), "1980/00/00", "_B26 = 1980/00/00\n"},
    {"B26:FFFF\r", FIELD(d.b26DateText), "2107/15/31", "_B26 = 2107/15/31\n"},
    {"B26:", FIELD(d.b26DateText), "1980/00/00", "_B26 = 1980/00/00\n"},
    // UVIG prints the whole line, its CR included.
    {"UVIG:0190\r", FIELD(num(d.uvigValue)), "400", "UVIG:0190\r = 400\n"},
    {"UVIG:FFFF\r", FIELD(num(d.uvigValue)), "65535", "UVIG:FFFF\r = 65535\n"},
    // Flags: '1' alone is true.
    {"UPMG:1\r", FIELD(num(d.upmgFlag)), "1"},
    {"UPMG:0\r", FIELD(num(d.upmgFlag)), "0"},
    {"UPMG:1\r", FIELD(num(d.upmgFlag)), "1"},
    {"UPMG:", FIELD(num(d.upmgFlag)), "0"},
    {"UESG:1\r", FIELD(num(d.uesgFlag)), "1"},
    {"UESG:2\r", FIELD(num(d.uesgFlag)), "0"},
};

TEST(ReplyDecoder, FieldsOfEachTag) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    EXPECT_EQ(c.printed, decode(dev, c.line));
    EXPECT_EQ(c.expected, c.field(dev));
  }
  // None of these values is reported on change.
  EXPECT_TRUE(recorder.events().empty());
}

// Lines with no row: nothing changes, the whole line is printed.
TEST(ReplyDecoder, UnknownLines) {
  const char* const lines[] = {"\n",        "\r",        "b03:0BB8\r", "B05:0001\r", "B03\r",
                               "ATF1:V1\r", "USTG011\r", "EMS",        "X",          "ATSN"};
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  for (const char* line : lines) {
    SCOPED_TRACE(testing::PrintToString(std::string(line)));
    EXPECT_EQ("unknown reply " + std::string(line) + "\n", decode(dev, line));
  }
  EXPECT_EQ(kUntouched, dev.getInformation());
  EXPECT_TRUE(recorder.events().empty());
}

TEST(ReplyDecoder, EmergencyCodes) {
  struct Case {
    const char* line;
    const char* event;  // null: none, and the line is printed as unknown code
  };
  const Case cases[] = {
      {"EMSD0\r", "DC-IN is Losted"},
      {"EMSD1\r", "Battery Over Temperature"},
      {"EMSD2\r", "Battery Gauge is Lost Connection"},
      {"EMSD3\r", "EEPROM Access Fail"},
      {"EMSD4\r", "DC-IN is Over Voltage"},
      {"EMSD5\r", "The DC-Out Cut-Off trigger"},
      {"EMSD6\r", "Restores power to HBX-TQ DC-IN"},
      {"EMSD3 and more\r", "EEPROM Access Fail"},  // only the code counts
      {"EMSD6", "Restores power to HBX-TQ DC-IN"},
      {"EMSD7\r", nullptr},
      {"EMSD", nullptr},
      {"EMSD\r", nullptr},
      {"EMSDA\r", nullptr},
      {"EMSD/\r", nullptr},
  };
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    const size_t before = recorder.events().size();
    const std::string printed = decode(dev, c.line);
    const std::vector<Event> events = recorder.events();
    if (c.event != nullptr) {
      EXPECT_EQ("", printed);
      ASSERT_EQ(before + 1, events.size());
      EXPECT_EQ(CB_EMERGENCY, events.back().type);
      EXPECT_EQ(c.event, events.back().text);
    } else {
      EXPECT_EQ("unknow Emerency code: " + std::string(c.line) + "\n", printed);
      EXPECT_EQ(before, events.size());
    }
  }
  EXPECT_EQ(kUntouched, dev.getInformation());
}

// A step of a sequence on one device: the line, and the information event it
// must raise (null: none). Every event's document is the record right after
// its line, and shows the given fragment.
struct Step {
  const char* line;
  const char* docShows;
};

void runSteps(const std::vector<Step>& steps, atHBXTQ& dev, EventRecorder& recorder) {
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(std::string(s.line)));
    const size_t before = recorder.events().size();
    EXPECT_EQ("", decode(dev, s.line));
    const std::vector<Event> events = recorder.events();
    if (s.docShows == nullptr) {
      EXPECT_EQ(before, events.size());
      continue;
    }
    ASSERT_EQ(before + 1, events.size());  // at most one per line
    EXPECT_EQ(CB_INFORMATION, events.back().type);
    EXPECT_EQ(dev.getInformation(), events.back().text);
    EXPECT_NE(std::string::npos, events.back().text.find(s.docShows)) << events.back().text;
  }
}

TEST(ReplyDecoder, TemperatureRules) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  runSteps({{"B03:\r", nullptr},  // no digit: raw 0, below 0 degrees
            {"B03:", nullptr},
            {"B03:0AAB\r", nullptr},  // -0.05: the subtraction wraps
            {"B03:0E94\r", nullptr},  // 100.05
            {"B03:FFFF\r", nullptr}},
           dev, recorder);
  EXPECT_EQ(kUntouched, dev.getInformation());

  // The first accepted reading is stored but not reported.
  runSteps({{"B03:0BB8\r", nullptr}}, dev, recorder);
  EXPECT_FLOAT_EQ(26.85f, dev.tempValue.load());
  EXPECT_STREQ("26.85", dev.tempText);
  EXPECT_STREQ("26.85", dev.maxTempText);

  runSteps({{"B03:0BA6\r", "\"maxtemperature\" : \"26.85\", \"temperature\" : \"25.05\""},
            {"B03:0BA6\r", nullptr},    // unchanged
            {"B03:0BA6FF\r", nullptr},  // only four characters count
            {"B03:0AAB\r", nullptr},
            {"B03:0E94\r", nullptr},
            {"B03:\r", nullptr},
            {"B03:0AAC\r", "\"maxtemperature\" : \"26.85\", \"temperature\" : \"0.05\""},
            {"B03:0E93\r", "\"maxtemperature\" : \"99.95\", \"temperature\" : \"99.95\""},
            {"B03:0BB8\r", "\"maxtemperature\" : \"99.95\", \"temperature\" : \"26.85\""}},
           dev, recorder);
  EXPECT_FLOAT_EQ(99.95f, dev.maxTempValue.load());
}

// A change to 0 is reported, a change from 0 is not.
TEST(ReplyDecoder, CapacityChanges) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  runSteps({{"B22:0000\r", nullptr},
            {"B22:0050\r", nullptr},
            {"B22:004F\r", "\"capacity\" : \"79\"}"},
            {"B22:0000\r", "\"capacity\" : \"0\"}"},
            {"B22:0050\r", nullptr},
            {"B22:0050\r", nullptr},
            {"B22:00500001\r", nullptr},
            {"B22:FFFF\r", "\"capacity\" : \"65535\"}"}},
           dev, recorder);
}

// Only the DC-input and battery flags are reported; one event per line even
// when both change.
TEST(ReplyDecoder, StatusFlagChanges) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  runSteps(
      {{"USTG:011\r", "\"hbx\" : \"0\", \"dcin\" : \"1\", \"battery\" : \"1\""},
       {"USTG:111\r", nullptr},
       {"USTG:101\r", "\"hbx\" : \"1\", \"dcin\" : \"0\", \"battery\" : \"1\""},
       {"USTG:001\r", nullptr},
       {"USTG:0\r", "\"hbx\" : \"0\", \"dcin\" : \"0\", \"battery\" : \"0\""},  // missing: not '1'
       {"USTG:1", nullptr},
       {"USTG:x1x\r", "\"hbx\" : \"0\", \"dcin\" : \"1\", \"battery\" : \"0\""}},
      dev, recorder);
}

// Without a host nothing is decoded: each line only prints the warning.
TEST(ReplyDecoder, NoCallbackRegistered) {
  const char* const lines[] = {"ATF0:V1.0\r", "B03:0BB8\r", "B22:0050\r", "USTG:111\r",
                               "UVIG:0190\r", "B26:4A6F\r", "EMSD3\r",    "EMSD7\r",
                               "\n",          "junk"};
  atHBXTQ dev("", nullptr);
  for (const char* line : lines) {
    SCOPED_TRACE(testing::PrintToString(std::string(line)));
    EXPECT_EQ("Warning: IatCallBack function was not registered (== NULL)! \n", decode(dev, line));
  }
  EXPECT_EQ(kUntouched, dev.getInformation());
  EXPECT_STREQ("", dev.b26DateText);
  EXPECT_EQ(0u, dev.uvigValue.load());

  // Registered later, the same lines are decoded.
  EventRecorder recorder;
  dev.setCallBack(&recorder);
  EXPECT_EQ("", decode(dev, "ATF0:V1.0\r"));
  EXPECT_STREQ("V1.0\r", dev.fwVersion);
  EXPECT_EQ("", decode(dev, "EMSD3\r"));
  EXPECT_EQ(1u, recorder.texts(CB_EMERGENCY).size());

  // Removed again: back to the warning.
  dev.setCallBack(nullptr);
  EXPECT_EQ("Warning: IatCallBack function was not registered (== NULL)! \n",
            decode(dev, "ATF0:V9\r"));
  EXPECT_STREQ("V1.0\r", dev.fwVersion);
}

// The host's handler runs with no lock of the library held: it may read the
// record and replace the callback from inside the event.
TEST(ReplyDecoder, HandlerMayCallBackIntoTheDevice) {
  EventRecorder recorder;
  atHBXTQ dev("", &recorder);
  std::vector<std::string> seen;
  recorder.setHook([&](const Event& e) {
    seen.push_back(dev.getInformation());
    DOdaCommon::hbxtqInfo info;
    dev.ustgFlags[0] = true;  // no second look, no wait
    dev.getHBXTQInfo(&info);
    seen.push_back(info.temperature);
    if (e.type == CB_EMERGENCY) dev.setCallBack(nullptr);
  });
  decode(dev, "B03:0BB8\r");
  decode(dev, "B03:0BA6\r");
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(recorder.events().back().text, seen[0]);
  EXPECT_EQ("25.05", seen[1]);

  decode(dev, "EMSD0\r");
  EXPECT_EQ(nullptr, dev.callBack.load());
  EXPECT_EQ(2u, recorder.events().size());
}

// Module lines written on the line reach the host through the receive thread.
TEST(ReplyDecoderEndToEnd, LinesOnThePortBecomeEvents) {
  PtyPort port;
  EventRecorder recorder;
  atHBXTQ* dev = nullptr;
  ASSERT_EQ(0, DOdaUPSGetDevice(&dev, port.portName(), &recorder));
  ASSERT_NE(nullptr, dev);
  ASSERT_TRUE(dev->getSerialStatus());

  port.send("EMSD3\r");
  port.send("B22:0050\r");
  port.send("B22:004F\r");
  EXPECT_TRUE(recorder.waitFor(CB_EMERGENCY, 1, 10s));
  EXPECT_TRUE(recorder.waitFor(CB_INFORMATION, 1, 10s));

  EXPECT_EQ(0, DOdaUPSDelDevice());
  const std::vector<std::string> emergencies = recorder.texts(CB_EMERGENCY);
  ASSERT_EQ(1u, emergencies.size());
  EXPECT_EQ("EEPROM Access Fail", emergencies[0]);
  // No version yet, so no periodic event: the one document is B22's change.
  const std::vector<std::string> docs = recorder.texts(CB_INFORMATION);
  ASSERT_EQ(1u, docs.size());
  EXPECT_NE(std::string::npos, docs[0].find("\"capacity\" : \"79\"}")) << docs[0];
}

}  // namespace
