#include "scenario.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "HBXTQ/limits.h"
#include "line_end.h"
#include "text/regular_file.h"
#include "text/visible_bytes.h"

namespace hbxtq_sim {

namespace {

enum class Values {
  kNone,
  kNumber,      // one number in [min, max]
  kWhole,       // one whole number in [min, max]
  kNumberOver,  // a number and, optionally, "over SECONDS"
  kBytes,       // the rest of the line, with \r \n \t \\ \xNN
  kLineEnd,     // a name of line_end.h
};

// min and max count only for the three number forms; other rows hold 0. Word, unit and range join
// into messages such as "temperature in tenths of a kelvin, 2732 to 3731".
struct StepRow {
  const char* word;
  StepKind kind;
  Values values;
  double min;
  double max;
  const char* unit;  // what the number is, before its range in messages ("whole seconds, ")
};

// One row per step. The model's units: tenths of a kelvin, percent,
// percent per second of the model's clock, seconds of the model's clock.
constexpr StepRow kSteps[] = {
    {"cut", StepKind::kCut, Values::kNone, 0, 0, ""},
    {"restore", StepKind::kRestore, Values::kNone, 0, 0, ""},
    {"temperature", StepKind::kTemperature, Values::kNumberOver, 2732, 3731,
     "tenths of a kelvin, "},
    {"ambient", StepKind::kAmbient, Values::kNumberOver, 2732, 3731, "tenths of a kelvin, "},
    {"hot-threshold", StepKind::kHotThreshold, Values::kNumber, 2732, 3731, "tenths of a kelvin, "},
    {"discharge-rate", StepKind::kDischargeRate, Values::kNumber, 0, 100, "percent per second, "},
    {"charge-rate", StepKind::kChargeRate, Values::kNumber, 0, 100, "percent per second, "},
    {"capacity", StepKind::kCapacity, Values::kNumber, 0, 100, "a percentage, "},
    {"battery-life", StepKind::kBatteryLife, Values::kWhole, 0, 65535, "whole numbers, "},
    // The module keeps the ranges its setters accept.
    {"input-lost-delay", StepKind::kInputLostDelay, Values::kWhole,
     DOdaCommon::kInputLostDelayRange.lowest, DOdaCommon::kInputLostDelayRange.highest,
     "whole seconds, "},
    {"cut-off-delay", StepKind::kCutOffDelay, Values::kWhole, DOdaCommon::kCutOffDelayRange.lowest,
     DOdaCommon::kCutOffDelayRange.highest, "whole seconds, "},
    {"over-voltage", StepKind::kOverVoltage, Values::kNone, 0, 0, ""},
    {"gauge-lost", StepKind::kGaugeLost, Values::kNone, 0, 0, ""},
    {"eeprom-fault", StepKind::kEepromFault, Values::kNone, 0, 0, ""},
    {"emergency", StepKind::kEmergency, Values::kWhole, 0, 9, "codes "},
    {"silent", StepKind::kSilent, Values::kNone, 0, 0, ""},
    {"talk", StepKind::kTalk, Values::kNone, 0, 0, ""},
    {"unplug", StepKind::kUnplug, Values::kNone, 0, 0, ""},
    {"plug", StepKind::kPlug, Values::kNone, 0, 0, ""},
    {"send", StepKind::kSend, Values::kBytes, 0, 0, ""},
    {"line-end", StepKind::kLineEnd, Values::kLineEnd, 0, 0, ""},
    {"wait-for-round", StepKind::kWaitForRound, Values::kNone, 0, 0, ""},
    {"stop", StepKind::kStop, Values::kNone, 0, 0, ""},
};

const StepRow* findStep(const std::string& word) {
  for (const StepRow& row : kSteps) {
    if (word == row.word) return &row;
  }
  return nullptr;
}

// 2732 -> "2732", 0.5 -> "0.5"
std::string decimalText(double value) {
  // The stream's default of six significant digits suits limits like 65535; 1000000 would print as
  // 1e+06.
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string stepWords() {
  std::string out;
  for (const StepRow& row : kSteps) out += std::string(out.empty() ? "" : ", ") + row.word;
  return out;
}

}  // namespace

// strtod alone would take "0x10", "1e308", "inf" and a sign.
bool parseDecimal(const std::string& word, double* value) {
  // "5." and ".5" pass; ".", "1.2.3" and "-1" do not. An empty word fails too, which lets
  // parseScenario() pass "" for a missing value.
  const size_t point = word.find('.');
  if (word.find_first_not_of("0123456789.") != std::string::npos ||
      word.find_first_of("0123456789") == std::string::npos ||
      (point != std::string::npos && word.find('.', point + 1) != std::string::npos))
    return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old error would otherwise
  // refuse a good number. *value is written on success only.
  errno = 0;
  const double v = std::strtod(word.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

namespace {

// The words of a line up to a '#' that starts a word.
std::vector<std::string> wordsOf(const std::string& line, std::string* rest, size_t skip) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    if (word[0] == '#') break;
    words.push_back(word);
    // With skip 0 this never holds, as a word has just been added: the whole line is split and
    // *rest stays untouched.
    if (words.size() == skip) {
      // Everything after the first `skip` words, as written (for send).
      std::string tail;
      std::getline(in, tail);
      const size_t from = tail.find_first_not_of(" \t");
      tail = from == std::string::npos ? "" : tail.substr(from);
      // A '#' counts as a comment only at the start or after a blank: "A#1 # note" leaves "A#1".
      // To send a '#' after a blank, or a blank at the end, a scenario has to write \x23 or \x20.
      for (size_t at = 0; at < tail.size(); ++at) {
        if (tail[at] == '#' && (at == 0 || tail[at - 1] == ' ' || tail[at - 1] == '\t')) {
          tail.erase(at);
          break;
        }
      }
      while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.pop_back();
      *rest = tail;
      break;
    }
  }
  return words;
}

}  // namespace

bool readScenarioFile(const std::string& path, std::string* text, std::string* error) {
  std::string why;
  if (hbxtq_text::readRegularFile(path, kMaxScenarioBytes, text, &why)) return true;
  *error = "cannot read the scenario " + path + ": " + why;
  return false;
}

const char* stepName(StepKind kind) {
  for (const StepRow& row : kSteps) {
    if (row.kind == kind) return row.word;
  }
  return "?";
}

bool parseScenario(const std::string& text, const std::string& source, Scenario* scenario,
                   std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  double previous = 0;
  std::vector<Step> steps;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = source + " line " + std::to_string(number) + ": ";
    auto fail = [&](const std::string& expected, const std::string& got) {
      *error = where + "expected " + expected + ", not '" + got + "'";
      return false;
    };
    std::string rest;
    std::vector<std::string> words = wordsOf(line, &rest, 0);
    if (words.empty()) continue;

    Step step;
    step.line = number;
    const std::string& time = words[0];
    const bool relative = time[0] == '+';
    double at = 0;
    if (!parseDecimal(relative ? time.substr(1) : time, &at))
      return fail("a time in seconds (\"12\", \"2.5\" or \"+3\" after the previous step)", time);
    step.at = relative ? previous + at : at;
    if (!std::isfinite(step.at))
      return fail("a time in seconds (\"12\", \"2.5\" or \"+3\" after the previous step)", time);
    if (step.at < previous) {
      std::ostringstream what;
      what << "a time not before the previous step's " << previous;
      return fail(what.str(), time);
    }
    if (words.size() < 2) return fail("a step after the time (" + stepWords() + ")", "");
    const StepRow* row = findStep(words[1]);
    if (row == nullptr) return fail("a step (" + stepWords() + ")", words[1]);
    step.kind = row->kind;

    size_t expected = 2;
    switch (row->values) {
      case Values::kNone:
        break;
      case Values::kNumber:
      case Values::kWhole:
      case Values::kNumberOver: {
        const std::string got = words.size() > 2 ? words[2] : "";
        if (!parseDecimal(got, &step.value) || step.value < row->min || step.value > row->max ||
            (row->values == Values::kWhole && step.value != std::floor(step.value)))
          return fail(std::string(row->word) + " in " + row->unit + decimalText(row->min) + " to " +
                          decimalText(row->max),
                      got);
        expected = 3;
        if (row->values == Values::kNumberOver && words.size() > 3) {
          const std::string seconds = words.size() > 4 ? words[4] : "";
          if (words[3] != "over") return fail("'over SECONDS' or the end of the line", words[3]);
          if (!parseDecimal(seconds, &step.over))
            return fail("the seconds the change takes after 'over'", seconds);
          expected = 5;
        }
        break;
      }
      case Values::kBytes: {
        words = wordsOf(line, &rest, 2);
        if (rest.empty() || !hbxtq_text::bytesOfVisible(rest, &step.text))
          return fail("the text to send (escapes \\r \\n \\t \\\\ \\xNN)", rest);
        expected = words.size();
        break;
      }
      case Values::kLineEnd: {
        const std::string got = words.size() > 2 ? words[2] : "";
        if (!lineEndBytes(got, &step.text))
          return fail(lineEndNames(", ", " or ") + " after line-end", got);
        expected = 3;
        break;
      }
    }
    if (words.size() > expected) return fail("the end of the line", words[expected]);
    previous = step.at;
    steps.push_back(step);
  }
  scenario->name = source;
  scenario->steps = std::move(steps);
  return true;
}

}  // namespace hbxtq_sim
