/*
 * Builds the text format from the bottom up: number formats a value, labelSet escapes the labels,
 * and Family joins both into sample lines. The constructor writes the header once and each sample
 * call appends below it.
 */
#include "prom_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hbxtq_metrics {

std::string number(double v) {
  char text[48];
  // Below 2^53 every whole double is exact, and %.0f prints all its digits.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
  }
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Seventeen significant digits restore any finite double, so the loop ends with an exact text;
  // 0.72 stops at two digits.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

std::string labelSet(const Labels& labels) {
  if (labels.empty()) return "";
  std::string out = "{";
  for (const auto& label : labels) {
    if (out.size() > 1) out += ',';
    out += label.first + "=\"";
    for (const char c : label.second) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        // A raw line end would split the sample in two.
        out += "\\n";
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out + "}";
}

Family::Family(const char* name, const char* type, const char* help) : name_(name) {
  text_ = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Returns the family itself for chaining; on a temporary, text() must be copied within the same
// statement.
Family& Family::sample(const Labels& labels, double value) {
  text_ += name_ + labelSet(labels) + " " + number(value) + "\n";
  return *this;
}

}  // namespace hbxtq_metrics
