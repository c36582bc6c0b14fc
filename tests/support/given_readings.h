// Readings for the tests of the programs' views and publishers: only the
// values given, each from the text the library would write, the others
// unknown.
//   given({{Value::kCapacity, "72"}, {Value::kDcIn, "1"}})
#ifndef HBXTQ_TESTS_SUPPORT_GIVEN_READINGS_H
#define HBXTQ_TESTS_SUPPORT_GIVEN_READINGS_H

#include <initializer_list>
#include <utility>

#include "host-support/readings.h"

namespace hbxtq_test {

inline hbxtq_host::Readings given(
    std::initializer_list<std::pair<hbxtq_host::Value, const char*>> values) {
  hbxtq_host::Readings readings;
  for (const auto& [value, text] : values)
    readings[value] = hbxtq_host::readingOf(hbxtq_host::rowOf(value), text);
  return readings;
}

}  // namespace hbxtq_test

#endif  // HBXTQ_TESTS_SUPPORT_GIVEN_READINGS_H
