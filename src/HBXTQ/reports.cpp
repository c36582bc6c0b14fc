// The module's state as the JSON information document and as hbxtqInfo.
//
// {"fwversion" : "V1.0", "hbx" : "1", ..., "capacity" : "80"}
// Both forms carry the same eleven values in the same order; every value is
// read from the record when its element is made.
#include <cstddef>
#include <cstdio>

#include "HBXTQ/atHBXTQ.h"
#include "json_text.h"
#include "text_fields.h"
#include "timing.h"

namespace DOdaCommon {

namespace {

using Device = atHBXTQ;

// hbxtqInfo is the host's: it allocates the record with the size and offsets
// its headers gave it when it was built, and getHBXTQInfo writes into it. A
// member added in place would be written past the end of every record of a
// host built before, so the record never grows or changes: a new value goes
// into the information document, and a changed record is a new SONAME
// (scripts/check-abi says which). Eleven std::string, 24 bytes on 32-bit x86,
// 32 on a 64-bit architecture.
constexpr size_t kText = sizeof(void*) == 4 ? 24 : 32;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32-bit or a 64-bit architecture");
static_assert(sizeof(std::string) == kText, "the std::string of libstdc++'s C++11 layout");
static_assert(sizeof(hbxtqInfo) == (sizeof(void*) == 4 ? 264 : 352), "hbxtqInfo never grows");
static_assert(alignof(hbxtqInfo) == sizeof(void*), "hbxtqInfo keeps its alignment");
static_assert(offsetof(hbxtqInfo, fwversion) == 0 * kText &&
                  offsetof(hbxtqInfo, hbx) == 1 * kText && offsetof(hbxtqInfo, dcin) == 2 * kText &&
                  offsetof(hbxtqInfo, battery) == 3 * kText &&
                  offsetof(hbxtqInfo, inputlostdelay) == 4 * kText &&
                  offsetof(hbxtqInfo, cutoffdelay) == 5 * kText &&
                  offsetof(hbxtqInfo, batterylife) == 6 * kText &&
                  offsetof(hbxtqInfo, batteryvoltage) == 7 * kText &&
                  offsetof(hbxtqInfo, maxtemperature) == 8 * kText &&
                  offsetof(hbxtqInfo, temperature) == 9 * kText &&
                  offsetof(hbxtqInfo, capacity) == 10 * kText,
              "hbxtqInfo keeps its members in their places");

struct ReportValue {
  const char* key;
  std::string hbxtqInfo::*member;  // nullptr: a value of the document alone (hbxtqInfo never grows)
  std::string (*render)(const Device&);
};

std::string flag(const std::atomic<bool>& f) { return f ? "1" : "0"; }
std::string number(const std::atomic<uint16_t>& n) { return Device::toString(n.load()); }

const ReportValue kValues[] = {
    {"fwversion", &hbxtqInfo::fwversion, [](const Device& d) { return loadText(d, d.fwVersion); }},
    {"hbx", &hbxtqInfo::hbx, [](const Device& d) { return flag(d.ustgFlags[0]); }},
    {"dcin", &hbxtqInfo::dcin, [](const Device& d) { return flag(d.ustgFlags[1]); }},
    {"battery", &hbxtqInfo::battery, [](const Device& d) { return flag(d.ustgFlags[2]); }},
    {"inputlostdelay", &hbxtqInfo::inputlostdelay,
     [](const Device& d) { return number(d.inputLostDelay); }},
    {"cutoffdelay", &hbxtqInfo::cutoffdelay, [](const Device& d) { return number(d.cutOffDelay); }},
    {"batterylife", &hbxtqInfo::batterylife, [](const Device& d) { return number(d.batteryLife); }},
    {"batteryvoltage", &hbxtqInfo::batteryvoltage,
     [](const Device& d) { return number(d.batteryVoltage); }},
    {"maxtemperature", &hbxtqInfo::maxtemperature,
     [](const Device& d) { return loadText(d, d.maxTempText); }},
    {"temperature", &hbxtqInfo::temperature,
     [](const Device& d) { return loadText(d, d.tempText); }},
    {"capacity", &hbxtqInfo::capacity, [](const Device& d) { return number(d.capacity); }},
};

constexpr size_t kHbx = 1;  // the value with a second look in getHBXTQInfo

template <class T>
std::string decimal(const char* format, T value) {
  char text[16] = {};
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string atHBXTQ::toString(unsigned short value) { return decimal("%u", unsigned{value}); }

std::string atHBXTQ::toString(short value) { return decimal("%d", int{value}); }

std::string atHBXTQ::getInformation() {
  std::string doc = "{";
  for (const ReportValue& v : kValues) {
    if (&v != &kValues[0]) doc += ", ";
    doc += '"';
    doc += v.key;
    doc += "\" : \"";
    // Escaped so the document is always valid JSON; plain values are unchanged.
    appendJsonText(doc, v.render(*this));
    doc += '"';
  }
  doc += '}';
  return doc;
}

void atHBXTQ::getHBXTQInfo(hbxtqInfo* info) {
  if (info == nullptr) return;
  info->fwversion = kValues[0].render(*this);
  // The schedule clears the module flag with every USTG query; give a reply
  // on its way one receive pass to be decoded before reporting the module off.
  if (!ustgFlags[0]) usleep(kPassPause);
  info->hbx = flag(ustgFlags[0]);
  for (size_t i = kHbx + 1; i < sizeof kValues / sizeof kValues[0]; ++i) {
    if (kValues[i].member != nullptr) info->*kValues[i].member = kValues[i].render(*this);
  }
}

}  // namespace DOdaCommon
