/*
 * Cuts a byte stream into commands, calling back for each finished one and keeping the unfinished
 * rest in begun_ between calls.
 */
#include "host_commands.h"

namespace hbxtq_sim {

void HostCommands::take(std::string_view bytes,
                        const std::function<void(const std::string&)>& ended) {
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!begun_.empty()) ended(begun_);
      begun_.clear();
    } else if (begun_.size() < kMaxCommand) {
      begun_.push_back(c);
    }
  }
}

}  // namespace hbxtq_sim
