// NUT's word rules, shared by ups.conf and the driver socket: words are split
// by blanks, "..." keeps blanks inside one word, a backslash takes the next
// character as it is, and # outside quotes starts a comment.
//   port = "/dev/serial/by-id/usb-x y"    ->  port  =  /dev/serial/by-id/usb-x y
//   SET ups.id "Data \"room\""            ->  SET  ups.id  Data "room"
#ifndef HBXTQ_NUT_WORDS_H
#define HBXTQ_NUT_WORDS_H

#include <string>
#include <vector>

namespace hbxtq_nut {

// Splits one line (without its line end). False, with *error set, for an
// unclosed quote or a backslash at the end; *words then holds nothing.
bool splitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// `value` in double quotes, with " and \ escaped: what the other side's
// splitWords turns back into `value`. Control characters become blanks
// (C0, DEL and C1: hbxtq_text::replaceControls).
std::string quoted(const std::string& value);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_WORDS_H
