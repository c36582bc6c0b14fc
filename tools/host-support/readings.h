// The module's values as the programs show and publish them: what each is
// worth is the host kit's judgement (HBXTQ/kit/readings.h: good, no reading,
// out of range, unknown; HBXTQ/kit/answers.h: which start values are still
// unknown); here are the faces of a good one. Only good values are published
// (NUT, Prometheus, JSON numbers); a person is told the others as they are.
#ifndef HBXTQ_HOST_SUPPORT_READINGS_H
#define HBXTQ_HOST_SUPPORT_READINGS_H

#include <array>
#include <optional>
#include <string>

#include "HBXTQ/kit/readings.h"
#include "module_values.h"

namespace hbxtq_host {

using DOdaCommon::kit::isStartValue;
using DOdaCommon::kit::Reading;
using DOdaCommon::kit::readingOf;
using DOdaCommon::kit::Readings;
using DOdaCommon::kit::readingsOf;

// What was last shown or published of each value, and which way each one
// with a deadband moved when it last was news. Any change of a reading's
// worth or text is news; between two good readings of a row with a
// deadband only a move of at least the deadband, and a move back against
// the last one only beyond it by the row's hysteresis:
//   shown 25.05, then 25.45   none      (0.4)
//   25.55                     news, up  (0.5)
//   25.05                     none      (back: 0.6 needed)
//   24.95                     news, down
// The monitor's lines and the NUT driver's variables both keep one.
class ShownReadings {
 public:
  ShownReadings() = default;
  // Shown as they are, no move yet (the whole state of a connection).
  ShownReadings(const Readings& readings)
      : readings_(readings) {}  // NOLINT(google-explicit-constructor)

  const Reading& operator[](Value value) const { return readings_[value]; }
  const Readings& readings() const { return readings_; }
  bool isNews(const ValueRow& row, const Reading& now) const;
  // Takes `now` as shown if it is news; returns whether it was.
  bool take(const ValueRow& row, const Reading& now);
  // Shown as it is, whatever was (a setting the module accepted).
  void set(Value value, const Reading& now);

 private:
  Readings readings_;
  // -1 down, +1 up, 0 no move yet, by row.
  std::array<signed char, kValueCount> moved_{};
};

// ---- Faces of a good reading (nullopt or "" for any other) -------------------
// In the base unit of the row's metric: 0.8 for a capacity of 80 percent.
std::optional<double> metricValue(const ValueRow& row, const Reading& reading);
// As NUT shows it: a whole number in the NUT unit, exact ("12.60" V from
// 12600 mV, at least two decimals), a decimal as the library wrote it.
std::string nutText(const ValueRow& row, const Reading& reading);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_READINGS_H
