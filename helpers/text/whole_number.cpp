#include "whole_number.h"

#include <charconv>
#include <system_error>

namespace hbxtq_text {

bool parseWhole(std::string_view text, long* value) {
  // from_chars takes a '-' itself but no '+': the '+' is dropped here, and
  // the first digit must follow the one sign there is.
  const bool plus = !text.empty() && text.front() == '+';
  const std::string_view number = plus ? text.substr(1) : text;
  const std::string_view digits =
      !plus && !number.empty() && number.front() == '-' ? number.substr(1) : number;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
  long v = 0;
  const char* end = number.data() + number.size();
  const std::from_chars_result result = std::from_chars(number.data(), end, v, 10);
  if (result.ec != std::errc() || result.ptr != end) return false;
  *value = v;
  return true;
}

}  // namespace hbxtq_text
