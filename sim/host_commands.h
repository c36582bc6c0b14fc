// The host's commands in the bytes it writes, as the module takes them: a
// command ends at CR (a terminal may add LF), an empty one means nothing,
// and one longer than kMaxCommand is cut there (no real command comes
// near). A read may end inside a command, so what it began is kept for the
// next.
//   > [USTG\rB0]  USTG      > [3\r\n]  B03
#ifndef HBXTQ_SIM_HOST_COMMANDS_H
#define HBXTQ_SIM_HOST_COMMANDS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace hbxtq_sim {

class HostCommands {
 public:
  static constexpr std::size_t kMaxCommand = 64;

  // Calls `ended` with each command `bytes` ends, in order.
  void take(std::string_view bytes, const std::function<void(const std::string&)>& ended);
  // Forgets the command begun (the line went dead under it).
  void clear() { begun_.clear(); }

 private:
  std::string begun_;
};

}  // namespace hbxtq_sim

#endif  // HBXTQ_SIM_HOST_COMMANDS_H
