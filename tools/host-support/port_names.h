// The one rule for the name a program hands the library for the port the
// operator gave, and the library's name rules said plainly.
//
// A name the library accepts is used as given: "./dev/ttyS0" (the
// simulator's link) and "/dev/ttyS_hb -> /dev/ttyACM0" (an operator's own
// link) are opened as such. Any other name that is a link is replaced by the
// device it leads to: /dev/serial/by-id/usb-... -> /dev/ttyUSB0. Each try of
// a connection resolves again: a stable link may lead to another device
// after the adapter was plugged back.
#ifndef HBXTQ_HOST_SUPPORT_PORT_NAMES_H
#define HBXTQ_HOST_SUPPORT_PORT_NAMES_H

#include <string>

namespace hbxtq_host {

// "" when the library accepts `name`, else why not, in plain words. Length
// goes first: a name too long is refused for its length whatever it contains.
std::string nameRefusal(const std::string& name);

// The prefixes as a phrase for help texts: "/dev/ttyS, ... or /dev/ttyAP".
std::string prefixesText();

struct PortChoice {
  std::string given;     // the name as the operator gave it
  std::string name;      // what to hand to the library
  std::string resolved;  // the device a link led to, "" when `name` is as given
  std::string refusal;   // "" when the library will accept `name`, else why not
  bool missing = false;  // the refusal is that the port is not there at all

  // "GIVEN is RESOLVED" when a link was resolved, else "".
  std::string via() const { return resolved.empty() ? "" : given + " is " + resolved; }
};

PortChoice choosePort(const std::string& given);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_NAMES_H
