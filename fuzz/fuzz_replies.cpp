// The line decoder against any bytes: the input is cut into lines the way the
// receive loop hands them out (at most 31 bytes, ending after CR, LF or NUL),
// and each is decoded on a device that has a host callback. Checks:
// nothing crashes or reads out of bounds, every emergency event carries one
// of the seven texts, and every information document (the events' and a
// final one) is valid JSON with the eleven keys and printable ASCII only.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "HBXTQ/atHBXTQ.h"
#include "emergency_texts.h"
#include "fuzz_check.h"

namespace {

constexpr const char* kKeys[] = {"fwversion",      "hbx",         "dcin",        "battery",
                                 "inputlostdelay", "cutoffdelay", "batterylife", "batteryvoltage",
                                 "maxtemperature", "temperature", "capacity"};

void checkDocument(const std::string& doc) {
  for (const char c : doc) {
    const unsigned char byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte < 0x7F);
  }
  const nlohmann::json parsed = nlohmann::json::parse(doc, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  FUZZ_CHECK(parsed.is_object());
  FUZZ_CHECK(parsed.size() == sizeof kKeys / sizeof kKeys[0]);
  for (const char* key : kKeys) {
    FUZZ_CHECK(parsed.contains(key));
    FUZZ_CHECK(parsed[key].is_string());
  }
}

class CountingHost : public DOdaCommon::IatCallBack {
 public:
  void onEvent(int type, std::string text) override {
    if (type == DOdaCommon::CB_EMERGENCY) {
      bool known = false;
      for (const char* e : hbxtq_test::kEmergencyTexts) known = known || text == e;
      FUZZ_CHECK(known);
      ++emergencies;
    } else {
      FUZZ_CHECK(type == DOdaCommon::CB_INFORMATION);
      checkDocument(text);
      ++documents;
    }
  }
  unsigned emergencies = 0;
  unsigned documents = 0;
};

// The decoder prints a line for much of what it sees; that is not under test here.
void quietStdout() {
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
}

// Destroying a device waits a receive pass, so one device serves every input.
// What decides events and documents is put back to a new device's values,
// so that each input runs alike, alone or in a sequence.
DOdaCommon::atHBXTQ& freshDevice(CountingHost& host) {
  static DOdaCommon::atHBXTQ device("", nullptr);
  device.tempValue = 0.0f;
  device.maxTempValue = 0.0f;
  device.capacity = 0;
  for (auto& f : device.ustgFlags) f = false;
  device.inputLostDelay = 0;
  device.cutOffDelay = 0;
  device.batteryLife = 0;
  device.batteryVoltage = 0;
  std::memset(device.fwVersion, 0, sizeof device.fwVersion);
  std::memset(device.tempText, 0, sizeof device.tempText);
  std::memset(device.maxTempText, 0, sizeof device.maxTempText);
  device.setCallBack(&host);
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietStdout();
  CountingHost host;
  DOdaCommon::atHBXTQ& device = freshDevice(host);
  size_t lines = 0;
  size_t emsdLines = 0;
  for (size_t at = 0; at < size;) {
    char line[32] = {};
    size_t n = 0;
    while (at < size && n < 31) {
      const char c = static_cast<char>(data[at++]);
      line[n++] = c;
      if (c == '\r' || c == '\n' || c == '\0') break;
    }
    if (line[0] == '\0') continue;
    emsdLines += std::strncmp(line, "EMSD", 4) == 0 && hbxtq_test::isEmergencyCode(line[4]);
    device.paserData(line);
    ++lines;
  }
  // Each well-formed emergency line gives exactly one event, and nothing else does.
  FUZZ_CHECK(host.emergencies == emsdLines);
  FUZZ_CHECK(host.documents <= lines);
  checkDocument(device.getInformation());
  device.setCallBack(nullptr);
  return 0;
}
