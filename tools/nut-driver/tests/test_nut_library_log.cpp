// The library's printed lines in the driver's log: protocol noise at debug,
// the rest at info, the module's bytes made visible and folded by kind; and
// what the driver hears in them.
#include <gtest/gtest.h>

#include "library_log.h"
#include "nut-framework/log.h"

namespace hbxtq_nut {
namespace {

// The module's bytes are folded by the kind of line they came in: a module
// sending a new unknown line each time (EMSDX0000001, EMSDX0000002, ...)
// cannot flood the log, and the library's own words never fold that way.
TEST(NutLibraryLog, NoiseAtDebugBytesVisibleModuleLinesByKind) {
  const char* const replies = "library: \"unknown reply\" lines";
  const char* const emergencies = "library: \"unknow Emerency code\" lines";
  const struct {
    const char* printed;  // as the library's print hook gets it
    int priority;
    const char* logged;
    const char* kind;  // null: the library's own words
  } cases[] = {
      // A module that ends its lines with CR LF: the LF alone after each answer,
      // which the library hands over as two lines.
      {"unknown reply \n", LOG_DEBUG, "library: unknown reply", replies},
      {"\n", LOG_DEBUG, "library: ", "library: lone line ends"},
      {"unknown reply \x1b[2J\r\n", LOG_DEBUG, "library: unknown reply \\x1b[2J\\r", replies},
      {"_B26 = 2024/03/01\n", LOG_DEBUG, "library: _B26 = 2024/03/01", "library: \"_B26\" lines"},
      {"UVIG:0012\r = 18\n", LOG_DEBUG, "library: UVIG:0012\\r = 18", "library: \"UVIG\" lines"},
      // A try at a port that would not open: the driver's own line says why.
      {"open fd error! \n", LOG_DEBUG, "library: open fd error!", nullptr},
      {"COM connect err=-4 \n", LOG_DEBUG, "library: COM connect err=-4", nullptr},
      {"unknow Emerency code: EMSD9\x1b\r\n", LOG_INFO,
       "library: unknow Emerency code: EMSD9\\x1b\\r", emergencies},
      {"unknow Emerency code: EMSDX0000002\r\n", LOG_INFO,
       "library: unknow Emerency code: EMSDX0000002\\r", emergencies},
      {"serial device /dev/ttyS0 is in use by another opener\n", LOG_INFO,
       "library: serial device /dev/ttyS0 is in use by another opener", nullptr},
      {"serial device ./dev/ttyS0 hung up: disconnected\n", LOG_INFO,
       "library: serial device ./dev/ttyS0 hung up: disconnected", nullptr},
  };
  for (const auto& c : cases) {
    const LibraryLine line = libraryLine(c.printed);
    EXPECT_EQ(line.priority, c.priority) << c.printed;
    EXPECT_EQ(line.text, c.logged);
    EXPECT_STREQ(line.kind, c.kind) << c.printed;
  }
}

// What the driver hears besides the log: the hang-up (the link drops the
// device at once) and a reply the library could not read (module_answers.h).
TEST(NutLibraryLog, TheHangUpAndUnreadableRepliesAreHeard) {
  const std::pair<const char*, LibrarySignal> cases[] = {
      {"serial device ./dev/ttyS0 hung up: disconnected\n", LibrarySignal::kHungUp},
      {"serial device /dev/ttyS0 is in use by another opener\n", LibrarySignal::kNone},
      {"unknown reply 50\n", LibrarySignal::kUnreadableReply},  // "B03:0BB9B22:0050" run together
      {"unknown reply \n", LibrarySignal::kNone},               // a CR LF module's lone LF
      {"\n", LibrarySignal::kNone},
      {"COM connect err=-4 \n", LibrarySignal::kNone},
  };
  for (const auto& [printed, signal] : cases) EXPECT_EQ(signalOf(printed), signal) << printed;
}

}  // namespace
}  // namespace hbxtq_nut
