// The library's rules for a port name, said plainly, and the resolving of
// stable links (/dev/serial/by-id/..., /dev/serial/by-path/...) that those
// rules would refuse.
#ifndef HBXTQ_TOOLS_PORT_NAME_H
#define HBXTQ_TOOLS_PORT_NAME_H

#include <string>

namespace hbxtq_port {

// The library opens names of at most this many characters...
constexpr size_t kMaxPortName = 12;
// ...that contain one of these.
constexpr const char* kPortPrefixes[] = {"/dev/ttyS", "/dev/ttyXR", "/dev/ttyMSM", "/dev/ttyAP",
                                         "/dev/ttyUSB"};

// "" when the library accepts `name`, else why not, in plain words.
std::string nameRefusal(const std::string& name);

struct PortChoice {
  std::string name;      // what to hand to the library
  std::string resolved;  // the device a link led to, "" when `name` is as given
  std::string refusal;   // "" when the library will accept `name`
};

// A name the library accepts is used as given (the built-in simulator's
// "./dev/ttyS0" is a link the library must open as such). Any other name
// that is a link is replaced by the device it points to.
PortChoice choosePort(const std::string& given);

}  // namespace hbxtq_port

#endif  // HBXTQ_TOOLS_PORT_NAME_H
