// A module's bytes as a person reads them, and back: the simulator's trace
// and its scenarios' `send` step, the monitor's lines and the driver's log
// all write a control byte the same way, so a line from one can be looked
// for in another.
//
//   bytes                 visible
//   "USTG:111\r"          USTG:111\r
//   "\xfe~EMSD0\r\n"      \xfe~EMSD0\r\n
//   "a\\b\t"              a\\b\t
#ifndef HBXTQ_TEXT_VISIBLE_BYTES_H
#define HBXTQ_TEXT_VISIBLE_BYTES_H

#include <string>

namespace hbxtq_text {

// \r, \n, \t and \\ for those four, \xNN (two lower-case hex digits) for
// every other byte below 0x20 or from 0x7F up; the rest as it is.
std::string visibleBytes(const std::string& bytes);

// The bytes `text` shows: the escapes above (\xNN in either case) turned
// back, everything else as it is. False at a backslash that starts none of
// them (\q, \x4, a backslash at the end); *bytes then holds what came before.
bool bytesOfVisible(const std::string& text, std::string* bytes);

}  // namespace hbxtq_text

#endif  // HBXTQ_TEXT_VISIBLE_BYTES_H
