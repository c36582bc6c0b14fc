/*
 * Both functions walk kLineEnds in table order, so a new row reaches lookup and listing alike.
 */
#include "line_end.h"

#include <iterator>

namespace hbxtq_sim {

bool lineEndBytes(const std::string& name, std::string* bytes) {
  for (const LineEnd& end : kLineEnds) {
    if (name == end.name) {
      *bytes = end.bytes;
      return true;
    }
  }
  // *bytes keeps its old value here.
  return false;
}

std::string lineEndNames(const std::string& between, const std::string& last) {
  std::string names;
  const size_t count = std::size(kLineEnds);
  for (size_t i = 0; i < count; ++i) {
    // With four names, i = 1 and 2 add `between`, 3 adds `last`.
    if (i > 0) names += i + 1 == count ? last : between;
    names += kLineEnds[i].name;
  }
  return names;
}

}  // namespace hbxtq_sim
