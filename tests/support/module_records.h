// The module's record as a host gets it (getHBXTQInfo, or a document read
// into it) at three moments of a connection, for tests that feed the tools
// by hand.
#ifndef HBXTQ_TESTS_SUPPORT_MODULE_RECORDS_H
#define HBXTQ_TESTS_SUPPORT_MODULE_RECORDS_H

#include "HBXTQ/IatHBXTQ.h"

namespace hbxtq_test {

// Right after connecting: start values, none of them the module's.
inline DOdaCommon::hbxtqInfo startRecord() {
  DOdaCommon::hbxtqInfo v;
  v.hbx = v.dcin = v.battery = v.inputlostdelay = v.cutoffdelay = v.batterylife = "0";
  v.batteryvoltage = v.capacity = "0";
  return v;
}

// The version with its CR, then the first USTG reply (111) and B22:0050.
inline DOdaCommon::hbxtqInfo firstUstgRecord() {
  DOdaCommon::hbxtqInfo v = startRecord();
  v.fwversion = "V1.02\r";
  v.hbx = v.dcin = v.battery = "1";
  v.capacity = "80";
  return v;
}

// Every value reported: a full round answered.
inline DOdaCommon::hbxtqInfo answeredRecord(const char* dcin = "1", const char* capacity = "80") {
  DOdaCommon::hbxtqInfo v = firstUstgRecord();
  v.dcin = dcin;
  v.capacity = capacity;
  v.inputlostdelay = "120";
  v.cutoffdelay = "5";
  v.batterylife = "100";
  v.batteryvoltage = "12600";
  v.maxtemperature = "26.85";
  v.temperature = "25.05";
  return v;
}

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_MODULE_RECORDS_H
