// The name the library is given for the configured port. A relative name is
// kept as it is (the driver works in the state path, so ./dev/ttyS0 there is
// the simulator's link); an absolute link such as /dev/serial/by-id/... is
// resolved to its device, whose name the library's rules accept.
#ifndef HBXTQ_NUT_PORT_NAME_H
#define HBXTQ_NUT_PORT_NAME_H

#include <string>

namespace hbxtq_nut {

// False with *error when an absolute link cannot be resolved.
bool resolvePortName(const std::string& configured, std::string* name, std::string* error);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_PORT_NAME_H
