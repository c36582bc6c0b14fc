// Prometheus' text format, as node_exporter's textfile collector reads it:
// numbers, label values and metric families.
//
//   # HELP hbxtq_capacity_ratio Battery capacity (B22, percent) as a ratio
//   # TYPE hbxtq_capacity_ratio gauge
//   hbxtq_capacity_ratio{ups="dcups"} 0.72
#ifndef HBXTQ_METRICS_PROM_TEXT_H
#define HBXTQ_METRICS_PROM_TEXT_H

#include <string>
#include <utility>
#include <vector>

namespace hbxtq_metrics {

// Label names and values, in the order they are written.
using Labels = std::vector<std::pair<std::string, std::string>>;

// A whole number as one (120, not 1.2e+02); anything else in the fewest
// digits that read back as the same double (0.72, not 0.71999999999999997).
std::string number(double value);

// {name="value",...} with \, " and line ends escaped; "" without labels.
std::string labelSet(const Labels& labels);

// One metric family: its HELP and TYPE lines, then a line per sample.
class Family {
 public:
  Family(const char* name, const char* type, const char* help);
  Family& sample(const Labels& labels, double value);
  const std::string& text() const { return text_; }

 private:
  std::string name_;
  std::string text_;
};

}  // namespace hbxtq_metrics

#endif  // HBXTQ_METRICS_PROM_TEXT_H
