// The polling schedule: one step per receive pass.
//
// Until the module has told its firmware version, only "ATF0\r" goes out,
// every 9 passes (count 2..10). Then a 50-pass cycle (count 10..59): USTG,
// B03 and B22 once every 5 passes, UVLG, UCFG, B11 and B04 once each, and
// the periodic information event when the count wraps to 10. A setting the
// module accepted stores 60, which brings that event at the next pass.
#include "HBXTQ/atHBXTQ.h"
#include "text_fields.h"

namespace DOdaCommon {

namespace {

struct SingleQuery {
  uint32_t count;
  const char* command;
};

// Asked once per cycle, whatever the version: they depend on the count alone.
constexpr SingleQuery kSingleQueries[] = {
    {25, "UVLG\r"}, {30, "UCFG\r"}, {35, "B11\r"}, {40, "B04\r"}};

constexpr uint32_t kFirmwareQueryCount = 2;
constexpr uint32_t kStartupLast = 10;  // start-up phase: 2..10
constexpr uint32_t kCycleFirst = 10;   // polling cycle: 10..59
constexpr uint32_t kCycleEnd = 60;

}  // namespace

void atHBXTQ::checkStatus() {
  // Every test reads pollCount afresh: a setter may store 60 at any moment.
  if (pollCount == kFirmwareQueryCount) comSend("ATF0\r", false);

  if (hasText(*this, fwVersion) && pollCount < kCycleEnd) {
    if (pollCount % 5 == 1) {
      ustgFlags[0] = false;  // set again by the reply
      comSend("USTG\r", false);
    }
    if (pollCount % 5 == 2) comSend("B03\r", false);
    if (pollCount % 5 == 3) comSend("B22\r", false);
  }
  for (const SingleQuery& q : kSingleQueries) {
    if (pollCount == q.count) comSend(q.command, false);
  }

  // One read-modify-write; the resets below only replace the value this step
  // produced, so a setter's 60 stored meanwhile survives to the next pass.
  uint32_t count = pollCount.fetch_add(1) + 1;
  if (!hasText(*this, fwVersion)) {
    if (count > kStartupLast) pollCount.compare_exchange_strong(count, kFirmwareQueryCount);
    return;
  }
  if (count >= kCycleEnd) {
    pollCount.compare_exchange_strong(count, kCycleFirst);
    if (IatCallBack* cb = callBack) cb->onEvent(CB_INFORMATION, getInformation());
  }
}

}  // namespace DOdaCommon
