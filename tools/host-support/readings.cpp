/*
 * Decides whether a new reading differs enough from the shown one to pass on, and turns good
 * readings into metric numbers and NUT text. take() asks isNews() first and records the reading
 * and its direction only on a yes, so small refused moves add up against the last shown value.
 */
#include "readings.h"

#include <cmath>

namespace hbxtq_host {

namespace {

// -1, 0 or +1: which way a good reading moved from the one shown.
int direction(const Reading& shown, const Reading& now) {
  return (now.number > shown.number) - (now.number < shown.number);
}

}  // namespace

bool ShownReadings::isNews(const ValueRow& row, const Reading& now) const {
  const Reading& shown = readings_[row.id];
  if (row.deadband > 0 && shown.good() && now.good()) {
    const int way = direction(shown, now);
    const int last = moved_[static_cast<std::size_t>(row.id)];
    // way == -last holds only for a reversal; after a reset last is 0, which a real move never
    // matches, so that move needs the deadband alone.
    const double needed = row.deadband + (way != 0 && way == -last ? row.hysteresis : 0);
    // The decimals the library writes: 0.5 apart is 0.5, not 0.49999.
    constexpr double kWritten = 0.005;
    return std::fabs(now.number - shown.number) >= needed - kWritten;
  }
  return now != shown;
}

bool ShownReadings::take(const ValueRow& row, const Reading& now) {
  if (!isNews(row, now)) return false;
  const Reading& shown = readings_[row.id];
  // Worked out before readings_ is overwritten, since `shown` refers into it; a change of worth
  // stores 0, so the next move needs no hysteresis.
  moved_[static_cast<std::size_t>(row.id)] =
      static_cast<signed char>(shown.good() && now.good() ? direction(shown, now) : 0);
  readings_[row.id] = now;
  return true;
}

void ShownReadings::set(Value value, const Reading& now) {
  readings_[value] = now;
  moved_[static_cast<std::size_t>(value)] = 0;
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
  // Counts the zeros of a power of ten: 1000 gives 3, and 1 gives 0, a plain whole number.
  for (long d = divisor; d > 1; d /= 10) ++decimals;
  if (decimals == 0) return std::to_string(value);
  std::string fraction = std::to_string(value % divisor);
  // The remainder loses its leading zeros: 12045 % 1000 is 45, padded to 045 for 12.045.
  fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
  while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
  return std::to_string(value / divisor) + "." + fraction;
}

}  // namespace hbxtq_host
