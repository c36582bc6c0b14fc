// From what the library hands a host (getHBXTQInfo's record, or the document
// of a CB_INFORMATION event read into one) to what each value is worth, by
// the rows of HBXTQ/kit/values.h:
//   good          a number in the row's range, a flag "0" or "1", a text
//   no reading    65535, the module's 16-bit -1
//   out of range  any other number, or a text that is no number, where the
//                 row wants one: nothing the module can mean
//   unknown       not reported: "" for a text or decimal, or a start value
//                 the module has not replaced yet (HBXTQ/kit/answers.h
//                 tells which: knownReadings)
//
// Part of the host kit (HBXTQ/kit.h): inline functions only.
#ifndef HBXTQ_KIT_READINGS_H
#define HBXTQ_KIT_READINGS_H

#include <array>
#include <string>
#include <utility>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/kit/values.h"

namespace DOdaCommon {
namespace kit {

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

namespace detail {

inline Reading judged(const ValueRow& row, double number, std::string text) {
  Reading r;
  r.number = number;
  r.text = std::move(text);
  if (row.noReading && number == *row.noReading) {
    r.worth = Reading::Worth::kNoReading;
  } else if (number < row.range.lowest || number > row.range.highest) {
    r.worth = Reading::Worth::kOutOfRange;
  } else {
    r.worth = Reading::Worth::kGood;
  }
  return r;
}

inline Reading outOfRange(std::string text) {
  Reading r;
  r.worth = Reading::Worth::kOutOfRange;
  r.text = std::move(text);
  return r;
}

}  // namespace detail

// The reading of `text` (the library's) for the value of `row`, taken as
// reported: whether it is still the start value is for knownReadings.
inline Reading readingOf(const ValueRow& row, const std::string& text) {
  switch (row.kind) {
    case Kind::kText: {
      Reading r;
      r.text = firmwareVersion(text);
      r.worth = text.empty() ? Reading::Worth::kUnknown : Reading::Worth::kGood;
      return r;
    }
    case Kind::kFlag:
      if (text == "1" || text == "0") return detail::judged(row, text == "1" ? 1 : 0, text);
      return detail::outOfRange(text);
    case Kind::kWhole: {
      const std::optional<long> number = wholeNumber(text);
      return number ? detail::judged(row, static_cast<double>(*number), text)
                    : detail::outOfRange(text);
    }
    case Kind::kDecimal: {
      if (text.empty()) return Reading();
      const std::optional<double> number = decimalNumber(text);
      return number ? detail::judged(row, *number, text) : detail::outOfRange(text);
    }
  }
  return detail::outOfRange(text);
}

// Every value of a record, taken as reported.
inline Readings readingsOf(const hbxtqInfo& values) {
  Readings readings;
  for (const ValueRow& row : kValues) readings[row.id] = readingOf(row, values.*row.member);
  return readings;
}

// Whether `text` is the record's start value for the row's kind: "" for a
// text or decimal, "0" for a flag or number.
inline bool isStartValue(const ValueRow& row, const std::string& text) {
  const bool textual = row.kind == Kind::kText || row.kind == Kind::kDecimal;
  return text == (textual ? "" : "0");
}

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_READINGS_H
