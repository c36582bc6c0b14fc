// The driver's copy of what it publishes: variables with their values,
// flags and ranges, in the order they were first set. Every change returns
// the lines that tell a connected client about it; a new client gets
// dumpLines().
#ifndef HBXTQ_NUT_DSTATE_H
#define HBXTQ_NUT_DSTATE_H

#include <map>
#include <string>
#include <vector>

namespace hbxtq_nut {

class Dstate {
 public:
  // Sets `name` to `value`: [SETINFO ...] when it is new or changed, else nothing.
  std::vector<std::string> set(const std::string& name, const std::string& value);
  // Removes `name`: [DELINFO ...] when it was there.
  std::vector<std::string> remove(const std::string& name);
  // Marks `name` writable with a whole-number range: [SETFLAGS ... RW NUMBER]
  // and [ADDRANGE ...]. The variable must have been set first.
  std::vector<std::string> makeWritable(const std::string& name, int min, int max);
  // Stale or fresh: [DATASTALE] / [DATAOK] when it changes.
  std::vector<std::string> setFresh(bool fresh);

  bool fresh() const { return fresh_; }
  // "" when `name` is not set.
  std::string value(const std::string& name) const;
  bool has(const std::string& name) const { return index_.count(name) != 0; }

  // Everything, as a client needs it after DUMPALL: each variable with its
  // flags and range, then DATAOK or DATASTALE, then DUMPDONE.
  std::vector<std::string> dumpLines() const;

 private:
  struct Entry {
    std::string name;
    std::string value;
    bool writable = false;
    int min = 0;
    int max = 0;
  };
  std::vector<Entry> entries_;
  std::map<std::string, size_t> index_;
  bool fresh_ = false;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_DSTATE_H
