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

// `text` with each control character in it replaced by `with`: C0 (0x00 to
// 0x1F), DEL, and C1 (U+0080 to U+009F) in UTF-8 (C2 80 to C2 9F) or as a
// byte of its own outside a UTF-8 sequence (80 to 9F), which a terminal
// set to 8 bits takes as one (9B is CSI, as ESC [ is). The other
// characters stay, in UTF-8 or not.
std::string replaceControls(const std::string& text, const std::string& with);
// Whether `text` holds one of those controls.
bool hasControls(const std::string& text);
// `text` as a program may print it: as it is, or, when it holds a control,
// whole as visibleBytes shows it (an odd name typed by an operator, a
// module's text).
std::string printable(const std::string& text);

}  // namespace hbxtq_text

#endif  // HBXTQ_TEXT_VISIBLE_BYTES_H
