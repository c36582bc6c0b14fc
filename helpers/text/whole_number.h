// A whole number as a person writes one on a command line or in a
// configuration file. strtol alone would take " 5", "5x" (stopping at the
// x) and "99999999999999999999" (as LONG_MAX) unless every caller checks
// its end pointer and errno; each program once did, each a little
// differently.
//   "42" "+42" "-7" "007"      42, 42, -7, 7
//   "" "+" "4 2" "0x10" "5s"   none
#ifndef HBXTQ_TEXT_WHOLE_NUMBER_H
#define HBXTQ_TEXT_WHOLE_NUMBER_H

#include <string_view>

namespace hbxtq_text {

// One optional sign, then decimal digits and nothing else (no blank before
// or after); false, *value untouched, for anything else or a number beyond
// long. A range is the caller's to judge.
bool parseWhole(std::string_view text, long* value);

}  // namespace hbxtq_text

#endif  // HBXTQ_TEXT_WHOLE_NUMBER_H
