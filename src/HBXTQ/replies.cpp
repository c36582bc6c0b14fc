// The module's reply lines and their decoding (paserData).
//
//   > [B03\r]            a query of the polling schedule
//   < [B03:0BB8\r]       tag "B03:", payload from column 4
//   < [USTG:011\r]       tag "USTG:", payload from column 5
//   < [EMSD0\r]          an emergency, sent unasked
//
// Each line is decoded by its tag alone; the first row whose tag starts the
// line decides.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HBXTQ/atHBXTQ.h"
#include "HBXTQ/messages.h"
#include "event_call.h"
#include "print/print.h"
#include "text_fields.h"

namespace DOdaCommon {

namespace {

using Device = atHBXTQ;

// Decodes one line into the record; true when a reported value changed and
// the host is to get an information event.
using Decoder = bool (*)(Device&, const char* line);

struct ReplyRow {
  const char* tag;
  Decoder decode;
};

// The character at `pos`, or NUL past the end of the line.
char charAt(const char* line, size_t pos) { return pos < std::strlen(line) ? line[pos] : '\0'; }

// A hex group of `width` characters at `pos`, converted the C library's way:
// leading blanks, a sign and 0x are accepted, conversion stops at the first
// non-digit, no digit gives 0. Fewer characters when the line ends earlier.
uint32_t hexGroup(const char* line, size_t pos, size_t width, bool isSigned = false) {
  char scratch[9] = {};  // widest group (8) and its NUL
  if (pos < std::strlen(line)) std::strncpy(scratch, line + pos, width);
  return isSigned ? static_cast<uint32_t>(std::strtol(scratch, nullptr, 16))
                  : static_cast<uint32_t>(std::strtoul(scratch, nullptr, 16));
}

template <std::atomic<uint16_t> Device::*Field, size_t Pos = 4>
bool unsigned16(Device& d, const char* line) {
  (d.*Field) = static_cast<uint16_t>(hexGroup(line, Pos, 4));
  return false;
}

template <std::atomic<int16_t> Device::*Field>
bool signed16(Device& d, const char* line) {
  (d.*Field) = static_cast<int16_t>(hexGroup(line, 4, 4, true));
  return false;
}

template <std::atomic<bool> Device::*Field>
bool flagAt5(Device& d, const char* line) {
  (d.*Field) = charAt(line, 5) == '1';
  return false;
}

bool serialNumber(Device& d, const char* line) {
  storeText(d, d.serialNumber, sizeof d.serialNumber, line + 5, 23);
  return false;
}

// A version shorter than 10 characters keeps the CR or LF that ended its line.
bool firmwareVersion(Device& d, const char* line) {
  storeText(d, d.fwVersion, sizeof d.fwVersion, line + 5, 10);
  return false;
}

bool b27(Device& d, const char* line) {
  storeText(d, d.b27Text, sizeof d.b27Text, line + 4, 11);
  return false;
}

// < [B03:0BB8\r]: tenths of a kelvin. Readings of 100 degrees and more are
// dropped; the unsigned subtraction wraps below 0 degrees, so those go too.
bool temperature(Device& d, const char* line) {
  const uint32_t raw = hexGroup(line, 4, 4);
  const uint32_t hundredths = raw * 10u - 27315u;
  const float t = static_cast<float>(hundredths) / 100.0f;
  if (!(t < 100.0f)) return false;

  const float previous = d.tempValue;
  const bool changed = previous != 0.0f && t != previous;
  d.tempValue = t;
  char text[sizeof d.tempText];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(t));
  storeText(d, d.tempText, sizeof d.tempText, text, sizeof text);
  if (t > d.maxTempValue) {
    d.maxTempValue = t;
    storeText(d, d.maxTempText, sizeof d.maxTempText, text, sizeof text);
  }
  return changed;
}

// A change to 0 is reported; a change from 0 (the first reading) is not.
bool capacity(Device& d, const char* line) {
  const uint16_t c = static_cast<uint16_t>(hexGroup(line, 4, 4));
  const uint16_t previous = d.capacity;
  d.capacity = c;
  return previous != 0 && previous != c;
}

// < [USTG:011\r]: module, DC input, battery. Only the last two are reported
// on change: the module flag is cleared before every query.
bool statusFlags(Device& d, const char* line) {
  bool changed = false;
  for (size_t i = 0; i < 3; ++i) {
    const bool f = charAt(line, 5 + i) == '1';
    if (i > 0 && d.ustgFlags[i] != f) changed = true;
    d.ustgFlags[i] = f;
  }
  return changed;
}

// Packed as (year - 1980) * 512 + month * 32 + day.
bool manufactureDate(Device& d, const char* line) {
  const unsigned w = static_cast<uint16_t>(hexGroup(line, 4, 4));
  char text[sizeof d.b26DateText];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", static_cast<int>(1980 + (w >> 9)),
                static_cast<int>((w >> 5) & 0xFu), static_cast<int>(w & 0x1Fu));
  storeText(d, d.b26DateText, sizeof d.b26DateText, text, sizeof text);
  printText("_B26 = %s\n", text);
  return false;
}

// < [B28:00010002000300040005\r]: five groups at 4, 8, 12, 16, 20.
bool fiveValues(Device& d, const char* line) {
  for (size_t i = 0; i < 5; ++i) d.regB28[i] = static_cast<uint16_t>(hexGroup(line, 4 + 4 * i, 4));
  return false;
}

bool uvig(Device& d, const char* line) {
  d.uvigValue = static_cast<uint16_t>(hexGroup(line, 5, 4));
  printText("%s = %d\n", line, static_cast<int>(d.uvigValue.load()));
  return false;
}

bool urtg(Device& d, const char* line) {
  d.urtgValue = hexGroup(line, 5, 8);
  return false;
}

// < [EMSD3\r]: the code right after the tag; anything after it is ignored.
bool emergency(Device& d, const char* line) {
  const EmergencyRow* row = emergencyByCode(charAt(line, 4));
  if (row == nullptr) {
    printText("%s%s\n", kUnknownEmergencyPrinted, line);
    return false;
  }
  const EventCall call(d);
  if (IatCallBack* cb = call.callback()) cb->onEvent(CB_EMERGENCY, row->text);
  return false;
}

const ReplyRow kReplies[] = {
    {"ATSN:", serialNumber},
    {"ATF0:", firmwareVersion},
    {"B00:", unsigned16<&Device::regB00>},
    {"B01:", signed16<&Device::regB01>},
    {"B02:", unsigned16<&Device::regB02>},
    {"B03:", temperature},
    {"B04:", unsigned16<&Device::batteryVoltage>},
    {"B08:", unsigned16<&Device::regB08>},
    {"B09:", unsigned16<&Device::regB09>},
    {"B10:", signed16<&Device::regB10>},
    {"B11:", unsigned16<&Device::batteryLife>},
    {"B12:", unsigned16<&Device::regB12>},
    {"B21:", unsigned16<&Device::regB21>},
    {"B22:", capacity},
    {"B23:", unsigned16<&Device::regB23>},
    {"B24:", unsigned16<&Device::regB24>},
    {"B25:", unsigned16<&Device::regB25>},
    {"B26:", manufactureDate},
    {"B27:", b27},
    {"B28:", fiveValues},
    {"B29:", unsigned16<&Device::regB29>},
    {"B30:", unsigned16<&Device::regB30>},
    {"B31:", unsigned16<&Device::regB31>},
    {"B40:", unsigned16<&Device::regB40>},
    {"USTG:", statusFlags},
    {"UPMG:", flagAt5<&Device::upmgFlag>},
    {"UVIG:", uvig},
    {"UVLG:", unsigned16<&Device::inputLostDelay, 5>},
    {"UCFG:", unsigned16<&Device::cutOffDelay, 5>},
    {"UESG:", flagAt5<&Device::uesgFlag>},
    {"URTG:", urtg},
    {"EMSD", emergency},
};

}  // namespace

void atHBXTQ::paserData(char* line) { paserData(static_cast<const char*>(line)); }

void atHBXTQ::paserData(const char* line) {
  if (line == nullptr) return;
  if (callBack == nullptr) {
    // Undecoded: without a host nothing reaches the record.
    printText("Warning: IatCallBack function was not registered (== NULL)! \n");
    return;
  }
  for (const ReplyRow& row : kReplies) {
    if (std::strncmp(line, row.tag, std::strlen(row.tag)) != 0) continue;
    // One information event per line, after all its fields are stored; the
    // callback is read once and the call made through that value.
    if (row.decode(*this, line)) {
      const EventCall call(*this);
      if (IatCallBack* cb = call.callback()) cb->onEvent(CB_INFORMATION, getInformation());
    }
    return;
  }
  printText("%s%s\n", kUnknownReplyPrinted, line);
}

}  // namespace DOdaCommon
