#include "trace_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "scenario.h"
#include "text/regular_file.h"
#include "text/visible_bytes.h"
#include "trace.h"

namespace hbxtq_sim {

namespace {

constexpr const char* kVersionPrefix = "# hbxtq-sim trace ";

// The version a first line "# hbxtq-sim trace N" names; 0 for another line,
// -1 when N is no number.
int versionOf(const std::string& line) {
  if (line.rfind(kVersionPrefix, 0) != 0) return 0;
  const std::string number = line.substr(std::strlen(kVersionPrefix));
  if (number.empty() || number.size() > 6 ||
      number.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::atoi(number.c_str());
}

// "# recorded LOCAL (unix SECONDS)": false for any other line.
bool recordedOf(const std::string& line, TraceStart* start) {
  static const std::string kOpening = "# recorded ", kUnix = " (unix ";
  const size_t mark = line.find(kUnix);
  if (line.rfind(kOpening, 0) != 0 || mark == std::string::npos || line.back() != ')') return false;
  const size_t from = mark + kUnix.size();
  double seconds = 0;
  if (!parseDecimal(line.substr(from, line.size() - 1 - from), &seconds)) return false;
  start->known = true;
  start->unixSeconds = seconds;
  start->local = line.substr(kOpening.size(), mark - kOpening.size());
  return true;
}

}  // namespace

bool parseTrace(const std::string& text, const std::string& source, std::vector<TraceLine>* lines,
                std::string* error, TraceStart* recordedAt) {
  lines->clear();
  TraceStart recorded;
  bool header = true;  // no record yet
  int number = 0;
  bool first = true;
  size_t latestToModule = 0, latestToHost = 0;  // the latest record of each way, from 1
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    // A trace passed through an editor that ends lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& expected, const std::string& got) {
      *error = source + " line " + std::to_string(number) + ": expected " + expected + ", not '" +
               got + "'";
      return false;
    };
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (line[start] == '#') {
      const int version = first ? versionOf(line) : 0;
      first = false;
      if (version < 0) return fail("the trace's version (" + std::string(kTraceHeader) + ")", line);
      if (version > kTraceVersion) {
        *error = source + " is a trace of version " + std::to_string(version) +
                 "; this hbxtq-sim reads version " + std::to_string(kTraceVersion);
        return false;
      }
      if (header && !recorded.known) (void)recordedOf(line.substr(start), &recorded);
      continue;
    }
    first = false;
    header = false;
    // "     0.907 > ATF0\r": the time, one blank, the direction, one blank, the bytes.
    const size_t blank = line.find(' ', start);
    TraceLine read;
    read.line = number;
    const std::string seconds = line.substr(start, blank - start);
    if (!parseDecimal(seconds, &read.at)) return fail("a time in seconds", seconds);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (rest.empty() || std::strchr("<>*", rest[0]) == nullptr ||
        (rest.size() > 1 && rest[1] != ' '))
      return fail("'>', '<' or '*' after the time", rest.substr(0, 2));
    read.direction = rest[0];
    const std::string shown = rest.size() > 2 ? rest.substr(2) : "";
    if (read.direction == '*') {
      read.bytes = shown;
      char cut = 0;
      const size_t latest =
          isGoesOnNote(shown, &cut) ? (cut == '>' ? latestToModule : latestToHost) : 0;
      if (latest != 0) (*lines)[latest - 1].goesOn = true;
    } else if (shown.empty()) {
      return fail(std::string("the bytes after '") + read.direction + "'", rest);
    } else if (!hbxtq_text::bytesOfVisible(shown, &read.bytes)) {
      return fail("bytes with the escapes \\r \\n \\t \\\\ \\xNN", shown);
    }
    lines->push_back(std::move(read));
    if (lines->back().direction != '*')
      (lines->back().direction == '>' ? latestToModule : latestToHost) = lines->size();
  }
  std::stable_sort(lines->begin(), lines->end(),
                   [](const TraceLine& a, const TraceLine& b) { return a.at < b.at; });
  if (recordedAt != nullptr) *recordedAt = recorded;
  return true;
}

bool readTraceFile(const std::string& path, std::vector<TraceLine>* lines, std::string* error,
                   TraceStart* recordedAt) {
  std::string text, why;
  if (!hbxtq_text::readRegularFile(path, kMaxTraceBytes, &text, &why)) {
    *error = "cannot read the trace " + path + ": " + why;
    return false;
  }
  return parseTrace(text, path, lines, error, recordedAt);
}

}  // namespace hbxtq_sim
