#include "readings.h"

#include <cmath>

namespace hbxtq_host {

bool isNews(const ValueRow& row, const Reading& shown, const Reading& now) {
  if (row.deadband > 0 && shown.good() && now.good()) {
    // The decimals the library writes: 0.5 apart is 0.5, not 0.49999.
    constexpr double kWritten = 0.005;
    return std::fabs(now.number - shown.number) >= row.deadband - kWritten;
  }
  return now != shown;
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
