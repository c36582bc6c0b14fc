// The module's values as the programs show and publish them: what each is
// worth is the host kit's judgement (HBXTQ/kit/readings.h: good, no reading,
// out of range, unknown; HBXTQ/kit/answers.h: which start values are still
// unknown); here are the faces of a good one. Only good values are published
// (NUT, Prometheus, JSON numbers); a person is told the others as they are.
#ifndef HBXTQ_HOST_SUPPORT_READINGS_H
#define HBXTQ_HOST_SUPPORT_READINGS_H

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

// Whether `now` is news against `shown`, the reading of the row last shown
// or published: any change of its worth or its text, but between two good
// readings of a row with a deadband only a move of at least the deadband
// (25.05 after 25.45 is none, 25.55 is).
bool isNews(const ValueRow& row, const Reading& shown, const Reading& now);

// ---- Faces of a good reading (nullopt or "" for any other) -------------------
// In the base unit of the row's metric: 0.8 for a capacity of 80 percent.
std::optional<double> metricValue(const ValueRow& row, const Reading& reading);
// As NUT shows it: a whole number in the NUT unit, exact ("12.60" V from
// 12600 mV, at least two decimals), a decimal as the library wrote it.
std::string nutText(const ValueRow& row, const Reading& reading);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_READINGS_H
