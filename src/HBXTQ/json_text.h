// Text values inside the JSON information document.
#ifndef HBXTQ_SRC_JSON_TEXT_H
#define HBXTQ_SRC_JSON_TEXT_H

#include <string>

namespace DOdaCommon {

// Appends `value` to `out` as the inside of a JSON string: `"` and `\` are
// escaped, and so is every byte below 0x20 or from 0x7F up (\b \f \n \r \t,
// others as \u00XX with the byte's value). Other bytes are copied as they are.
void appendJsonText(std::string& out, const std::string& value);

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_JSON_TEXT_H
