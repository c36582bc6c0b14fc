/*
 * Keeps the published variables in a vector, which preserves first-set order, and a map from name
 * to position in it. Both must change together, since lookups index the vector without a check.
 * The changing methods return protocol lines for the caller to send, or none when nothing changed,
 * and dumpLines() rebuilds the full state from the same entries.
 */
#include "dstate.h"

#include "socket_protocol.h"

namespace hbxtq_nut {

namespace {

void describe(const std::string& name, int min, int max, std::vector<std::string>* lines) {
  lines->push_back(setFlagsLine(name, "RW NUMBER"));
  lines->push_back(addRangeLine(name, min, max));
}

}  // namespace

std::vector<std::string> Dstate::set(const std::string& name, const std::string& value) {
  const auto found = index_.find(name);
  if (found == index_.end()) {
    // Taken before the push_back, so it is the new entry's position: 0 for the first.
    index_[name] = entries_.size();
    entries_.push_back(Entry{name, value});
  } else if (entries_[found->second].value == value) {
    return {};
  } else {
    // Only the value is replaced; writable flag and range stay.
    entries_[found->second].value = value;
  }
  return {setInfoLine(name, value)};
}

std::vector<std::string> Dstate::remove(const std::string& name) {
  const auto found = index_.find(name);
  if (found == index_.end()) return {};
  // Erasing shifts later entries down, so the positions are rebuilt: from a, b, c, removing a
  // leaves b at 0 and c at 1.
  entries_.erase(entries_.begin() + static_cast<long>(found->second));
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].name] = i;
  return {delInfoLine(name)};
}

std::vector<std::string> Dstate::makeWritable(const std::string& name, int min, int max) {
  const auto found = index_.find(name);
  if (found == index_.end()) return {};
  Entry& entry = entries_[found->second];
  if (entry.writable && entry.min == min && entry.max == max) return {};
  entry.writable = true;
  entry.min = min;
  entry.max = max;
  std::vector<std::string> lines;
  describe(name, min, max, &lines);
  return lines;
}

std::vector<std::string> Dstate::setFresh(bool fresh) {
  // fresh_ starts false, so an initial setFresh(false) returns nothing.
  if (fresh == fresh_) return {};
  fresh_ = fresh;
  return {fresh ? kDataOk : kDataStale};
}

std::string Dstate::value(const std::string& name) const {
  const auto found = index_.find(name);
  // A variable set to "" looks the same as a missing one; has() tells them apart.
  return found == index_.end() ? std::string() : entries_[found->second].value;
}

std::vector<std::string> Dstate::dumpLines() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_) {
    lines.push_back(setInfoLine(entry.name, entry.value));
    if (entry.writable) describe(entry.name, entry.min, entry.max, &lines);
  }
  lines.push_back(fresh_ ? kDataOk : kDataStale);
  lines.push_back(kDumpDone);
  return lines;
}

}  // namespace hbxtq_nut
