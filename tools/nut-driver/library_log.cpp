#include "library_log.h"

#include <cstring>

#include "HBXTQ.h"
#include "HBXTQ/kit/answers.h"
#include "HBXTQ/messages.h"
#include "nut-framework/log.h"
#include "text/visible_bytes.h"

namespace hbxtq_nut {

namespace {

struct LibraryLineRow {
  const char* start;
  int priority;
  // Lines that carry the module's bytes after `start` are folded by this
  // name, within a budget (log.h, logDeviceMessage); null for the library's
  // own words.
  const char* kind;
};

// The library's lines that carry what the module sent, and those its host
// says better; every other one (the port, the device) is the library's own,
// at info.
// The library hands its lines over one at a time, each with its newline, so
// "unknown reply \n\n" (the lone LF after each answer of a CR LF module)
// comes as "unknown reply \n" and then "\n".
constexpr LibraryLineRow kLibraryLines[] = {
    // < [\n] after each answer of a CR LF module; a tag it lacks
    {DOdaCommon::kUnknownReplyPrinted, LOG_DEBUG, "library: \"unknown reply\" lines"},
    // the line end the module's line brought, after that line
    {"\n", LOG_DEBUG, "library: lone line ends"},
    // < [EMSDX0000001\r]: EMSD and a code of no emergency
    {DOdaCommon::kUnknownEmergencyPrinted, LOG_INFO, "library: \"unknow Emerency code\" lines"},
    {"_B26 = ", LOG_DEBUG, "library: \"_B26\" lines"},  // < [B26:2A21\r] unasked: the date register
    {"UVIG:", LOG_DEBUG, "library: \"UVIG\" lines"},    // < [UVIG:0012\r] unasked: a register
    // A port that would not open: the driver says why in its own words, once
    // an outage ("cannot open PORT: ..."), so the library's words of every
    // try are noise at info.
    {"open fd error! ", LOG_DEBUG, nullptr},
    {"COM connect err=", LOG_DEBUG, nullptr},
};
constexpr LibraryLineRow kLibraryOwn = {"", LOG_INFO, nullptr};

LibraryListener& listener() {
  static LibraryListener heard;
  return heard;
}

bool endsWith(const char* text, const char* end) {
  const size_t length = std::strlen(text), endLength = std::strlen(end);
  return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

// Before any copy: under a flood of noise this check is all a line costs.
void hear(const char* printed) {
  const LibraryListener& l = listener();
  switch (signalOf(printed)) {
    case LibrarySignal::kHungUp:
      if (l.hungUp) l.hungUp();
      break;
    case LibrarySignal::kUnreadableReply:
      if (l.unreadableReply) l.unreadableReply();
      break;
    case LibrarySignal::kNone:
      break;
  }
}

const LibraryLineRow& rowOf(const char* printed) {
  for (const LibraryLineRow& row : kLibraryLines) {
    if (std::strncmp(printed, row.start, std::strlen(row.start)) == 0) return row;
  }
  return kLibraryOwn;
}

}  // namespace

LibrarySignal signalOf(const char* printed) {
  // "serial device ./dev/ttyS0 hung up: disconnected\n"
  const size_t start = std::strlen(DOdaCommon::kHungUpPrinted);
  if (std::strncmp(printed, DOdaCommon::kHungUpPrinted, start) == 0 &&
      endsWith(printed, DOdaCommon::kHungUpPrintedEnd)) {
    return LibrarySignal::kHungUp;
  }
  if (DOdaCommon::kit::isUnreadableReply(printed)) return LibrarySignal::kUnreadableReply;
  return LibrarySignal::kNone;
}

LibraryLine libraryLine(const std::string& printed) {
  // Only the line end the library's format added goes; a line end in what
  // the module sent (the lone LF) stays, made visible.
  std::string line = printed;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const LibraryLineRow& row = rowOf(printed.c_str());
  return LibraryLine{row.priority, "library: " + hbxtq_text::visibleBytes(line), row.kind};
}

void routeLibraryLines(LibraryListener heard) {
  listener() = std::move(heard);
  DOdaUPSSetPrintHandler(
      [](void*, const char* text) {
        hear(text);
        if (!logs(rowOf(text).priority)) return;
        const LibraryLine line = libraryLine(text);
        if (line.kind != nullptr) {
          logDeviceMessage(line.kind, line.priority, "%s", line.text.c_str());
        } else {
          logMessage(line.priority, "%s", line.text.c_str());
        }
      },
      nullptr);
}

}  // namespace hbxtq_nut
