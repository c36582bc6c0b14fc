#include "readings.h"

#include <utility>

namespace hbxtq_host {

namespace {

using Worth = Reading::Worth;

Reading judged(const ValueRow& row, double number, std::string text) {
  Reading r;
  r.number = number;
  r.text = std::move(text);
  if (row.noReading && number == *row.noReading) {
    r.worth = Worth::kNoReading;
  } else if (number < row.range.lowest || number > row.range.highest) {
    r.worth = Worth::kOutOfRange;
  } else {
    r.worth = Worth::kGood;
  }
  return r;
}

Reading outOfRange(std::string text) {
  Reading r;
  r.worth = Worth::kOutOfRange;
  r.text = std::move(text);
  return r;
}

}  // namespace

Reading readingOf(const ValueRow& row, const std::string& text) {
  switch (row.kind) {
    case Kind::kText: {
      Reading r;
      r.text = firmwareVersion(text);
      r.worth = text.empty() ? Worth::kUnknown : Worth::kGood;
      return r;
    }
    case Kind::kFlag:
      if (text == "1" || text == "0") return judged(row, text == "1" ? 1 : 0, text);
      return outOfRange(text);
    case Kind::kWhole: {
      const std::optional<long> number = wholeNumber(text);
      return number ? judged(row, static_cast<double>(*number), text) : outOfRange(text);
    }
    case Kind::kDecimal: {
      if (text.empty()) return Reading();
      const std::optional<double> number = decimalNumber(text);
      return number ? judged(row, *number, text) : outOfRange(text);
    }
  }
  return outOfRange(text);
}

Readings readingsOf(const DOdaCommon::hbxtqInfo& values) {
  Readings readings;
  for (const ValueRow& row : kValues) readings[row.id] = readingOf(row, values.*row.member);
  return readings;
}

bool isStartValue(const ValueRow& row, const std::string& text) {
  const bool textual = row.kind == Kind::kText || row.kind == Kind::kDecimal;
  return text == (textual ? "" : "0");
}

std::optional<double> metricValue(const ValueRow& row, const Reading& reading) {
  if (row.metric.name == nullptr || !reading.good() || row.kind == Kind::kText) return std::nullopt;
  // Divided rather than multiplied by a fraction: 12380 / 1000 is the double
  // nearest 12.38, 12380 * 0.001 need not be.
  return reading.number / row.metric.divisor;
}

std::string nutText(const ValueRow& row, const Reading& reading) {
  if (!reading.good()) return "";
  switch (row.kind) {
    case Kind::kText:
    case Kind::kDecimal:
      return reading.text;
    case Kind::kFlag:
      return reading.isSet() ? "1" : "0";
    case Kind::kWhole:
      break;
  }
  const long value = static_cast<long>(reading.number);
  const long divisor = row.nut.divisor;
  int decimals = 0;
  for (long d = divisor; d > 1; d /= 10) ++decimals;
  if (decimals == 0) return std::to_string(value);
  std::string fraction = std::to_string(value % divisor);
  fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
  while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
  return std::to_string(value / divisor) + "." + fraction;
}

}  // namespace hbxtq_host
