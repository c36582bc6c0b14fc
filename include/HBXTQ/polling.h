// The library's polling schedule, for a host or a module to know at compile
// time: what the receive thread asks, in which pass, and when the periodic
// information event comes. checkStatus walks these rows; nothing else in
// the library says them again. Constants and inline checks only: nothing
// here is a symbol of the shared object.
//
// One pass is a turn of the receive loop: read a line, decode it, one
// polling step, then a pause. The pass counter (atHBXTQ::pollCount) decides:
//   start-up, no firmware version yet   count 2..10, > [ATF0\r] at 2: every 9 passes
//   polling cycle, version known        count 10..59: 50 passes, then the event
//     count % 5 == 1   > [USTG\r]   the module flag is cleared first
//     count % 5 == 2   > [B03\r]
//     count % 5 == 3   > [B22\r]
//     count 25, 30, 35, 40   > [UVLG\r] [UCFG\r] [B11\r] [B04\r]   whatever the version
// A setting the module accepted stores kEventAtNextPass: with the version
// known the next pass raises the event and the cycle starts over at 10.
#ifndef HBXTQ_POLLING_H
#define HBXTQ_POLLING_H

#include <chrono>
#include <cstdint>

namespace DOdaCommon {

// The pause that ends every pass (the read, the decoding and the host's
// onEvent make a pass a little longer).
inline constexpr std::chrono::milliseconds kPollingPass{200};

// The version query, in the pass that enters with kVersionQueryCount; the
// start-up phase runs from there to kStartupLast and back.
inline constexpr const char* kVersionQuery = "ATF0\r";
inline constexpr uint32_t kVersionQueryCount = 2;
inline constexpr uint32_t kStartupLast = 10;

// The polling cycle: the count runs from kCycleFirst up to kCycleEnd - 1;
// the pass that leaves kCycleEnd sets it back to kCycleFirst and raises the
// event.
inline constexpr uint32_t kCycleFirst = 10;
inline constexpr uint32_t kCycleEnd = 60;
inline constexpr uint32_t kCyclePasses = kCycleEnd - kCycleFirst;
inline constexpr uint32_t kEventAtNextPass = kCycleEnd;

// The frequent queries come round every kFrequentEvery passes.
inline constexpr uint32_t kFrequentEvery = 5;

struct PolledQuery {
  enum Kind {
    kFrequent,  // count % kFrequentEvery == at, once the version is known, in the cycle
    kOnce,      // count == at, whatever the version
  };
  const char* command;  // as written to the module, its CR included
  Kind kind;
  uint32_t at;

  // Whether the pass that enters with `count` sends this query.
  constexpr bool dueAt(uint32_t count, bool versionKnown) const {
    return kind == kOnce ? count == at
                         : versionKnown && count < kCycleEnd && count % kFrequentEvery == at;
  }
};

// One round: every query whose reply feeds the information document, in
// the order a pass would send them. The battery voltage comes last.
inline constexpr PolledQuery kPollingRound[] = {
    {"USTG\r", PolledQuery::kFrequent, 1},  // < [USTG:111\r]   module, DC input, battery
    {"B03\r", PolledQuery::kFrequent, 2},   // < [B03:0BB8\r]   temperature, tenths of a kelvin
    {"B22\r", PolledQuery::kFrequent, 3},   // < [B22:0050\r]   capacity
    {"UVLG\r", PolledQuery::kOnce, 25},     // < [UVLG:0005\r]  DC-in lost delay
    {"UCFG\r", PolledQuery::kOnce, 30},     // < [UCFG:0003\r]  DC-out cut-off delay
    {"B11\r", PolledQuery::kOnce, 35},      // < [B11:0064\r]   battery life
    {"B04\r", PolledQuery::kOnce, 40},      // < [B04:2EE0\r]   battery voltage
};

// The module-state query: the schedule clears the module flag before it.
inline constexpr const PolledQuery& kModuleStateQuery = kPollingRound[0];

}  // namespace DOdaCommon

#endif  // HBXTQ_POLLING_H
