// From what the library hands a host (getHBXTQInfo's record, or the document
// of a CB_INFORMATION event) to the module's values as a program shows and
// publishes them: one fill step, by the table of module_values.h, for every
// program. What a value is worth:
//   good          a number in the row's range, a flag "0" or "1", a text
//   no reading    65535, the module's 16-bit -1
//   out of range  any other number, or a text that is no number, where the
//                 row wants one: nothing the module can mean
//   unknown       not reported: "" for a text or decimal, or (a program's
//                 judgement, see module_answers.h) a start value
// Only good values are published (NUT, Prometheus, JSON numbers); a person
// is told the others as they are.
#ifndef HBXTQ_HOST_SUPPORT_READINGS_H
#define HBXTQ_HOST_SUPPORT_READINGS_H

#include <array>
#include <optional>
#include <string>

#include "module_values.h"

namespace hbxtq_host {

struct Reading {
  enum class Worth { kUnknown, kNoReading, kOutOfRange, kGood };
  Worth worth = Worth::kUnknown;
  double number = 0;  // a number's or a flag's (0 or 1) when it is one
  std::string text;   // the library's text; a version without its line end

  bool good() const { return worth == Worth::kGood; }
  bool known() const { return worth != Worth::kUnknown; }
  // A good flag that is set.
  bool isSet() const { return good() && number != 0; }
  bool operator==(const Reading& o) const {
    return worth == o.worth && number == o.number && text == o.text;
  }
  bool operator!=(const Reading& o) const { return !(*this == o); }
};

// One reading per row of kValues.
class Readings {
 public:
  Reading& operator[](Value value) { return all_[static_cast<std::size_t>(value)]; }
  const Reading& operator[](Value value) const { return all_[static_cast<std::size_t>(value)]; }
  bool operator==(const Readings& o) const { return all_ == o.all_; }
  bool operator!=(const Readings& o) const { return all_ != o.all_; }

 private:
  std::array<Reading, kValueCount> all_;
};

// The reading of `text` (the library's) for the value of `row`.
Reading readingOf(const ValueRow& row, const std::string& text);
// Every value of a record.
Readings readingsOf(const DOdaCommon::hbxtqInfo& values);

// Whether `text` is the record's start value for the row's kind: "" for a
// text or decimal, "0" for a flag or number.
bool isStartValue(const ValueRow& row, const std::string& text);

// ---- Faces of a good reading (nullopt or "" for any other) -------------------
// In the base unit of the row's metric: 0.8 for a capacity of 80 percent.
std::optional<double> metricValue(const ValueRow& row, const Reading& reading);
// As NUT shows it: a whole number in the NUT unit, exact ("12.60" V from
// 12600 mV, at least two decimals), a decimal as the library wrote it.
std::string nutText(const ValueRow& row, const Reading& reading);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_READINGS_H
